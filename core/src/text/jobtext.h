// Texts of a job row on the Transcribe page: title, source line, stage and
// detail, steps, end lines, the keep-audio texts and the waveform bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// Bar heights in percent of the row's height. Without peaks the seed picks a
// made-up waveform that is the same every time.
std::vector<float> waveform_bars(std::span<const float> peaks, std::size_t count, std::uint32_t seed);

}  // namespace velmora
