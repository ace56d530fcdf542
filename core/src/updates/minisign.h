// minisign public keys and detached signatures (Ed25519). Only the
// prehashed form is accepted: the signature covers the BLAKE2b-512 hash of
// the exact bytes, and the global signature covers the signature and the
// trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace velmora::updates {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"; legacy "Ed" signs the bytes themselves
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// The two-line key text (an untrusted comment line, then the base64 line),
// or only the base64 line.
Result<PublicKey> decode_public_key(std::string_view text);
// The four-line signature text.
Result<Signature> decode_signature(std::string_view text);
// The file name minisign put in a trusted comment ("timestamp:…\tfile:NAME
// \thashed"), or nothing when it names none.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);
// Verifies `bytes` as given; legacy signatures are refused.
Result<Unit> verify(const PublicKey& key, const Signature& sig, std::string_view bytes);

}  // namespace velmora::updates
