#pragma once

namespace program {

// The engine program: flags, start-up, serving the protocol, shutdown.
// Returns the process exit status.
int program_main(int argc, char** argv);

}  // namespace program
