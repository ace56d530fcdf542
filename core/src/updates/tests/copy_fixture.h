// An installed copy in a temporary folder and update packages for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files_support.h"
#include "temp_env.h"
#include "update_support.h"
#include "updates/installer.h"

namespace velmora::updates::testing {

namespace fs = std::filesystem;

using velmora_test::read_file;
using velmora_test::TempDir;

inline void spill(const fs::path& p, const std::string& text,
                  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(p, perms);
}

inline std::string manifest_text(const std::string& version, const std::string& channel = "stable") {
  return "{\"packageId\":\"velmora\",\"version\":\"" + version + "\",\"channel\":\"" + channel + "\"}\n";
}

#ifdef VELMORA_UPDATE_TEST_APP
// root/bin/velmora (the test app), its manifest, an engine and a share file.
struct InstalledCopy {
  TempDir dir;
  fs::path root = dir.path / "opt" / "velmora";
  fs::path program = root / "bin" / "velmora";

  explicit InstalledCopy(const std::string& version = "1.0.0", const std::string& channel = "stable") {
    fs::create_directories(program.parent_path());
    fs::copy_file(VELMORA_UPDATE_TEST_APP, program);
    spill(program.parent_path() / kManifestName, manifest_text(version, channel));
    spill(root / "libexec" / "velmora" / "velmora-engine", "old engine", fs::perms::owner_all);
    spill(root / "share" / "old.txt", "old share");
  }
};
#endif

// A package of version `version`: its bin/velmora is a script that notes
// its start in $VELMORA_UPDATE_MARKER.
inline std::string package_tar(const std::string& version) {
  using velmora_test::TarEntry;
  return velmora_test::make_tar({
      {"bin/", '5', "", "", 0755},
      {"bin/velmora", '0', "#!/bin/sh\necho \"new app " + version + " started\" >> \"$VELMORA_UPDATE_MARKER\"\n", "",
       0755},
      {std::string("bin/") + kManifestName, '0', manifest_text(version), "", 0644},
      {"libexec/velmora/velmora-engine", '0', "new engine " + version, "", 0755},
      {"share/new.txt", '0', "new share", "", 0644},
  });
}

// Waits for a child process; its exit status, or -1.
inline int wait_child(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// A child that stands for the running app: it ends after `ms`.
inline pid_t fake_app(int ms) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    ::_exit(0);
  }
  return pid;
}

}  // namespace velmora::updates::testing
