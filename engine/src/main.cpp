#include "engine/program.h"

int main(int argc, char** argv) { return engine::program_main(argc, argv); }
