#pragma once

// How the program's heap gives memory back. A transcript of thousands of
// paragraphs arrives as one reply line of many megabytes, read on the
// engine's output thread. By default the C library raises its thresholds
// each time such a block is freed, and the freed top of a thread's arena is
// then never handed back: the app kept the size of the longest reply read.
// With fixed thresholds a block of a megabyte or more is mapped on its own
// and unmapped when freed, and free heap is trimmed as it used to be.

namespace velmora {

inline constexpr int kOwnMappingBytes = 1 << 20;

// Call once, before the first large allocation (at program start).
void return_large_blocks();

}  // namespace velmora
