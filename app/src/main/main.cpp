/*
 * Hands the command line to run_program and returns its result as the exit code.
 */
#include "startup/app_start.h"

int main(int argc, char** argv) { return velmora::run_program(argc, argv); }
