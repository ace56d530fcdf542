// The engine's JSON codec.
#pragma once

#include "golike/json/catalogue.h"
#include "golike/json/decoder.h"
#include "golike/json/encoder.h"
#include "golike/json/scanner.h"
#include "golike/json/value.h"
