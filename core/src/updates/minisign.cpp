/*
 * Decodes minisign public key and signature texts and checks data against them with libsodium.
 * Both decoders cut the text into lines, turn base64 into blocks of a known size and copy the
 * parts out by offset. verify then needs two matches: the signature over the hash of the data, and
 * the global signature over that signature plus the trusted comment. A name taken with
 * signed_file_name proves nothing until verify has succeeded on the same signature.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace velmora::updates {
namespace {

// The static runs sodium_init once and keeps the outcome. libsodium returns 1 when it was already
// started, so only a negative value counts as failure.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into the given text, which must outlive them. A final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64(std::string_view text, size_t want) {
  // The spare bytes let input slightly over length decode and reach the message with the counts;
  // longer input fails as invalid base64.
  std::vector<std::uint8_t> out(want + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a character it can't decode instead of failing, so
  // comparing it with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  if (len != want) return fail(fmt::format("{} bytes where {} were expected", len, want));
  out.resize(len);
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign stores the id little-endian and prints it as a number.
  std::string out;
  // Bytes 01 02 03 04 05 06 07 08 come out as 0807060504030201.
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[static_cast<size_t>(i)]);
  return out;
}

Result<PublicKey> decode_public_key(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(trim(text));
  std::string_view b64;
  if (lines.size() == 1) {
    b64 = lines[0];
  } else if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted) {
    b64 = lines[1];
  } else {
    return fail("a public key has a comment line and a key line");
  }
  // 42 bytes: 2 of algorithm, 8 of key id, 32 of Ed25519 key. The exact length makes the fixed
  // copies below stay in bounds.
  auto bytes = base64(trim(b64), 42);
  if (!bytes) return fail("unreadable public key: " + bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("unsupported key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<Signature> decode_signature(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(trim(text));
  if (lines.size() != 4) return fail("a signature has four lines");
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) return fail("the first line is not an untrusted comment");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return fail("the third line is not a trusted comment");
  // 74 bytes: 2 of algorithm, 8 of key id, 64 of signature.
  auto sig = base64(trim(lines[1]), 74);
  if (!sig) return fail("signature line: " + sig.error());
  auto global = base64(trim(lines[3]), 64);
  if (!global) return fail("global signature line: " + global.error());
  Signature s;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else {
    return fail("unsupported signature algorithm");
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Kept untrimmed, because the global signature covers these exact bytes.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::optional<std::string> signed_file_name(std::string_view trusted_comment) {
  constexpr std::string_view kFile = "file:";
  while (!trusted_comment.empty()) {
    // The last field has no tab; substr then takes the rest and the loop ends after testing it.
    const size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.substr(0, kFile.size()) == kFile) return std::string(field.substr(kFile.size()));
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

Result<Unit> verify(const PublicKey& key, const Signature& sig, std::string_view bytes) {
  if (!sodium_ready()) return fail("the crypto library did not start");
  if (!sig.prehashed) return fail("legacy signatures are not accepted");
  if (sig.key_id != key.key_id)
    return fail(fmt::format("signed with key {}, not with key {}", key_id_text(sig.key_id), key_id_text(key.key_id)));
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  if (crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) != 0)
    return fail("the signature does not match the data");
  // Signature first, comment second: the global signature was made over the bytes in this order.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("the trusted comment's signature does not match");
  return Unit{};
}

}  // namespace velmora::updates
