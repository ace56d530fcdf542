// Stands in for an installed velmora: runs the start hook first, then
// notes that it started in the file named by VELMORA_UPDATE_MARKER.
#include <cstdio>
#include <cstdlib>

#include "updates/installer.h"

int main(int argc, char** argv) {
  if (auto status = velmora::updates::run_start_hook(argc, argv)) return *status;
  if (const char* marker = std::getenv("VELMORA_UPDATE_MARKER")) {
    if (FILE* f = std::fopen(marker, "a")) {
      std::fputs("old app started\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
