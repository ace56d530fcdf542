#include "runner/runner.h"
