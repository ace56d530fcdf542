// The memory a long transcript's reply took goes back once it is read.
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <string>
#include <thread>

#include "startup/allocator.h"

namespace velmora {
namespace {

double resident_mb() {
  ::malloc_trim(0);
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// A reply line of 12 MB grows on another thread, as the engine's output
// thread reads it, and is freed on this one once it has been read. An
// earlier long text (another transcript shown, then closed) had been freed
// before: left to itself the C library then takes the line from the
// thread's arena and keeps it there.
TEST(ReaderMemory, ALongReplyLineIsGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer brings its own allocator";
#endif
  return_large_blocks();
  { std::string earlier(std::size_t{20} << 20, 'e'); }
  const double before = resident_mb();
  std::string line;
  std::thread([&line] {
    const std::string chunk(65536, 'x');
    while (line.size() < (std::size_t{12} << 20)) line += chunk;
  }).join();
  ASSERT_GE(resident_mb() - before, 10.0);
  std::string().swap(line);
  EXPECT_LT(resident_mb() - before, 4.0);
}

}  // namespace
}  // namespace velmora
