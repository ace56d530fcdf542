// Test helpers for the updater: a loopback HTTP server with canned replies,
// release signing keys made at run time, tar archives and SHA-256 hex.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora_test {

// Serves canned replies on 127.0.0.1 from its own thread, one connection at
// a time. Unknown paths get 404.
class LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    int delay_ms = 0;  // wait before answering (time-outs)
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;
  // `target` is the request target (path and query).
  void set(const std::string& target, Reply reply);
  void set(const std::string& target, std::string body) { set(target, Reply{200, std::move(body), 0}); }
  void remove(const std::string& target);
  // Request targets served so far, in order.
  std::vector<std::string> requests() const;
  void clear_requests();

 private:
  void run();
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// An Ed25519 key pair written as minisign texts.
struct TestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> pk{};
  std::array<std::uint8_t, 64> sk{};

  static TestKey make();
  std::string public_text() const;
  // The four-line .minisig text; `legacy` signs the bytes instead of their hash.
  std::string sign(std::string_view data, bool legacy = false, std::string trusted = "timestamp:0\tfile:feed") const;
};

struct TarEntry {
  TarEntry(std::string n, char t = '0', std::string c = "", std::string l = "", int m = 0644)
      : name(std::move(n)), type(t), content(std::move(c)), link(std::move(l)), mode(m) {}
  std::string name;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link
  std::string content;
  std::string link;
  int mode = 0644;
};
// A ustar archive of the entries, in order.
std::string make_tar(const std::vector<TarEntry>& entries);

std::string sha256_hex(std::string_view data);

}  // namespace velmora_test
