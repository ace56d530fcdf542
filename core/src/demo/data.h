// Deterministic sample content of the demo engine: a small seeded
// generator, the long transcript's paragraphs, waveform peaks and file
// name slugs. Every function starts from its seed, so the same seed always
// gives the same content.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::demo {

struct GenParagraph {
  std::string text;
  double startS = 0;
};

// One generator step (mulberry32) on `state`, which it advances.
std::uint32_t gen_next(std::uint32_t& state);
// One step scaled into [0, 1).
double gen_unit(std::uint32_t& state);

// Twelve pieces of advice from an hour of questions about running Postgres.
extern const std::array<std::string_view, 12> office_hours_sentences;

// `n` independent picks from the sentence table; repeats are allowed.
std::vector<std::string> pick_sentences(std::uint32_t& state, int n);

// `count` paragraphs of one or two sentences each, rising start times.
std::vector<GenParagraph> generate_paragraphs(std::uint32_t seed, int count);

// One peak per bar index in [first, last).
std::vector<float> wave_peaks(double phase, std::uint32_t& state, int first, int last);

// 600 peaks for a waveform, phase and generator state taken from `seed`.
std::vector<float> peaks_for(std::int64_t seed);

// A file-name stem: marks folded away, lower case, ASCII letters and digits
// joined by "-". Empty when nothing of that kind is left.
std::string slugify(std::string_view text);

}  // namespace velmora::demo
