/*
 * Serves canned HTTP replies from a background thread and builds signed, archived and hashed test
 * data in memory. The server's constructor starts run(), which looks up each request target in the
 * map that set() and remove() change; mutex_ guards that map and the request list, and stop_ ends
 * the loops. A key from TestKey::make() carries the id and key bytes that public_text() and sign()
 * both write, so the texts of one key belong together.
 */
#include "update_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velmora_test {
namespace {

std::string b64(const unsigned char* data, size_t n) {
  // The encoded length counts a closing NUL, which the resize below drops again.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Writes the id as a little-endian number, last byte first: bytes 01 02 … 08 give
// "0807060504030201".
std::string id_hex(const std::array<std::uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (int i = 7; i >= 0; --i) {
    s += digits[id[static_cast<size_t>(i)] >> 4];
    s += digits[id[static_cast<size_t>(i)] & 15];
  }
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back for url().
  addr.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // The thread uses fd_ until it ends, so the socket is closed only after the join.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::set(const std::string& target, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[target] = std::move(reply);
}

void LoopbackServer::remove(const std::string& target) {
  std::lock_guard lock(mutex_);
  replies_.erase(target);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::run() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The short time-out lets the loop notice stop_ within about 50 ms even when no client
    // connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    std::string target;
    if (size_t sp = req.find(' '); sp != std::string::npos) {
      size_t sp2 = req.find(' ', sp + 1);
      // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so four characters from position 4 are
      // taken: "/a?b".
      target = req.substr(sp + 1, sp2 - sp - 1);
    }
    Reply reply{404, "not found", 0};
    {
      // The reply is copied under the lock, and the delay and the sending happen outside it, so
      // set() and requests() don't block meanwhile. The target is recorded before the delay, so a
      // test can see a request that is still waiting for its answer.
      std::lock_guard lock(mutex_);
      requests_.push_back(target);
      if (auto it = replies_.find(target); it != replies_.end()) reply = it->second;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
    while (!stop_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                       "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    std::string all = head + reply.body;
    size_t off = 0;
    while (off < all.size() && !stop_) {
      // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE
      // that would end the test program.
      ssize_t n = ::send(c, all.data() + off, all.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }
}

TestKey TestKey::make() {
  // sodium_init gives 1 when it has already run, so only a negative result is a failure and
  // further keys can be made.
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  TestKey k;
  crypto_sign_keypair(k.pk.data(), k.sk.data());
  randombytes_buf(k.id.data(), k.id.size());
  return k;
}

std::string TestKey::public_text() const {
  // 42 bytes: the two-letter algorithm mark, the 8-byte id and the 32-byte public key.
  unsigned char raw[42];
  raw[0] = 'E';
  raw[1] = 'd';
  std::memcpy(raw + 2, id.data(), 8);
  std::memcpy(raw + 10, pk.data(), 32);
  return "untrusted comment: minisign public key " + id_hex(id) + "\n" + b64(raw, sizeof raw) + "\n";
}

// The raw block is 74 bytes: mark, key id and a 64-byte signature. "Ed" marks a signature over the
// data itself, "ED" one over its 64-byte BLAKE2b hash; mark and signed bytes must change together
// or verification fails.
std::string TestKey::sign(std::string_view data, bool legacy, std::string trusted) const {
  unsigned char raw[74];
  raw[0] = 'E';
  raw[1] = legacy ? 'd' : 'D';
  std::memcpy(raw + 2, id.data(), 8);
  if (legacy) {
    crypto_sign_detached(raw + 10, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         sk.data());
  } else {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    crypto_sign_detached(raw + 10, nullptr, hash, sizeof hash, sk.data());
  }
  // The second signature covers the first signature's 64 bytes followed by the trusted comment
  // without its "trusted comment: " prefix, so changing either one invalidates it.
  std::string global_msg(reinterpret_cast<const char*>(raw + 10), 64);
  global_msg += trusted;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                       sk.data());
  return "untrusted comment: signature from test key\n" + b64(raw, sizeof raw) + "\ntrusted comment: " + trusted +
         "\n" + b64(global, sizeof global) + "\n";
}

std::string make_tar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& e : entries) {
    char h[512] = {0};
    std::string name = e.name;
    // The name field has 100 bytes; at most 99 are used so that a NUL always follows.
    if (name.size() > 99) throw std::runtime_error("tar name too long for the test writer");
    std::memcpy(h, name.data(), name.size());
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only plain files carry content; folders and links get size 0 and no data blocks, whatever
    // `content` holds.
    size_t size = e.type == '0' ? e.content.size() : 0;
    std::snprintf(h + 124, 12, "%011zo", size);
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = e.type;
    std::memcpy(h + 157, e.link.data(), std::min<size_t>(e.link.size(), 99));
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is taken with its own field filled with spaces, so this must follow every other
    // header write. The six digits and NUL written afterwards leave the eighth byte a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char ch : h) sum += ch;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (size) {
      out += e.content;
      // Pads the content to a full 512-byte block: 513 bytes get 511 more, 512 get none.
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of the archive.
  out.append(1024, '\0');
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : d) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

}  // namespace velmora_test
