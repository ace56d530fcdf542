// The engine's JSON codec.
#pragma once

#include "base/json/decoder.h"
#include "base/json/encoder.h"
#include "base/json/error.h"
#include "base/json/scanner.h"
#include "base/json/value.h"
