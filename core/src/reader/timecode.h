// Times the reader writes beside paragraphs.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::readerview {

// The paragraph's start rounded to the nearest second: "m:ss", or
// "h:mm:ss" when the transcript runs an hour or more or the time does.
// Negative or NaN starts read as 0; huge ones are capped.
std::string timecode_text(double start_s, double duration_s);

// Whole seconds toward zero (NaN as 0, capped at the 64-bit limits): the
// moment a video link is opened at.
std::int64_t whole_seconds(double t);

}  // namespace velmora::readerview
