#include "engine/program.h"

namespace engine {

int program_main(int, char**) { return 0; }

}  // namespace engine
