#include "text/start_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

TEST(DialogStartFolder, NearestExistingFolderThenHome) {
  const std::set<std::string> dirs = {"/home/ana", "/home/ana/Documents", "/srv/media"};
  auto is_dir = [&](const std::string& p) { return dirs.count(p) > 0; };
  struct Case {
    const char* wanted;
    const char* home;
    const char* start;
  } cases[] = {
      {"/home/ana/Documents", "/home/ana", "/home/ana/Documents"},
      {"/home/ana/Documents/", "/home/ana", "/home/ana/Documents"},
      // The default folder before anything was saved into it.
      {"/home/ana/Documents/Transcripts", "/home/ana", "/home/ana/Documents"},
      {"/home/ana/Documents/a/b/c", "/home/ana", "/home/ana/Documents"},
      {"/srv/media/talks", "/home/ana", "/srv/media"},
      // Nothing of the folder exists but the root: home, not the root.
      {"/mnt/gone/away", "/home/ana", "/home/ana"},
      {"", "/home/ana", "/home/ana"},
      // A relative folder would be read from the working folder.
      {"Documents", "/home/ana", "/home/ana"},
      {"", "/home/missing", "/"},
      {"", "", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialog_start_folder(c.wanted, c.home, is_dir), c.start) << c.wanted << " | " << c.home;
}

TEST(DialogStartFolder, RealFileSystem) {
  EXPECT_EQ(dialog_start_folder("/", ""), "/");
  EXPECT_EQ(dialog_start_folder("/proc/self/no-such-folder", ""), "/proc/self");
}

}  // namespace
}  // namespace velmora
