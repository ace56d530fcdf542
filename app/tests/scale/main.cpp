// The app at scale: each row a user meets with a big library, a long queue or
// a long transcript, beside an anchor measured in the same run. Name groups
// on the command line to run only those.
#include <cstdlib>
#include <cstring>
#include <string>

#include "scale_bench.h"
#include "startup/allocator.h"

using namespace scale_bench;

namespace scale_bench {
// Each group lives in its own file beside this one.
void palette_rows(const Options&, Table&);
void library_rows(const Options&, Table&);
void reader_rows(const Options&, Table&);
void transcribe_rows(const Options&, Table&);
}  // namespace scale_bench

namespace {

const Group kGroups[] = {
    {"palette", palette_rows},
    {"library", library_rows},
    {"reader", reader_rows},
    {"transcribe", transcribe_rows},
};

}  // namespace

int main(int argc, char** argv) {
  // The heap as the app sets it up.
  velmora::return_large_blocks();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  Options options;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-quick") == 0) {
      options.quick = true;
    } else {
      wanted.emplace_back(argv[i]);
    }
  }
  Table table;
  for (const Group& g : kGroups) {
    if (!g.run) continue;
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), g.name) == wanted.end()) continue;
    std::printf("== %s\n", g.name);
    g.run(options, table);
  }
  return 0;
}
