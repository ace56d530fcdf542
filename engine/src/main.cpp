/*
 * Passes the command line to program_main and returns its exit status.
 */
#include "program/program.h"

int main(int argc, char** argv) { return program::program_main(argc, argv); }
