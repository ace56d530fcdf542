#include "pipeline/download.h"
