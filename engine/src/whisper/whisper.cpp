#include "whisper/whisper.h"
