// Reading the 16 kHz mono 16-bit PCM WAV files the pipeline converts every
// input to: the playing time and a short list of waveform peaks, both from one
// walk over the RIFF chunks and, for the peaks, one sequential pass through a
// fixed buffer (a one-hour file is ~57.6 million samples).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os.h"
#include "base/result.h"

namespace audio {

// An open WAV file and its size in bytes.
struct WavFile {
  base::File file;
  uint64_t bytes = 0;

  int fd() const { return file.fd(); }
  uint64_t size() const { return bytes; }
};

// A reader over a descriptor with a buffer of fixed size (EINTR retried).
class BufferedReader {
 public:
  BufferedReader(int fd, size_t buffer_size);
  // Reads exactly n bytes into out; false at end of file (or a short file).
  // A read error is kept in error().
  bool read_full(void* out, size_t n);
  // Reads and discards up to n bytes; gives how many were skipped (fewer at
  // the end of the file) or the read error.
  base::Result<uint64_t> skip(uint64_t n);
  // Next signed 16-bit little-endian sample; false at the end or on error.
  bool read_sample(int16_t& s) {
    if (end_ - pos_ >= 2) {
      s = static_cast<int16_t>(static_cast<uint16_t>(buf_[pos_]) |
                               static_cast<uint16_t>(static_cast<uint16_t>(buf_[pos_ + 1]) << 8));
      pos_ += 2;
      return true;
    }
    return read_sample_slow(s);
  }
  // The buffered bytes (filling the buffer first when it is empty), all
  // taken as consumed; false at the end of the file or on error.
  bool take(const unsigned char*& data, size_t& len);
  const base::Error* error() const { return failed_ ? &err_ : nullptr; }

 private:
  bool fill();
  bool read_sample_slow(int16_t& s);
  int fd_;
  std::vector<unsigned char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
  base::Error err_;
};

// Opens the file and reads its size. Errors: the path error "open" or "stat".
base::Result<WavFile> open_wav(const std::string& path);

// Walks the chunks up to the data chunk and gives its size in bytes (the rest
// of the file when the header says 0 or more than is there); the reader is
// left at the first data byte. Error texts: "not a WAV file", "no data
// chunk", "data chunk before fmt chunk", "bad fmt chunk", "unsupported WAV
// format (format F, C channels, B bits); need 16-bit PCM mono".
base::Result<uint32_t> read_wav_header(BufferedReader& in, uint64_t file_size);

// Playing time of the data at 16 000 samples of 2 bytes a second (the rate in
// the file is not read). Walk errors read "duration: {path}: {error}".
base::Result<std::chrono::nanoseconds> wav_duration(const std::string& path);

// Up to n peaks in 0..1: the largest magnitude of each of min(n, samples)
// equal buckets, divided by the largest magnitude overall (all zeros for
// silence). Errors: "peaks: n must be positive", "peaks: {path}: {error}".
base::Result<std::vector<float>> wav_peaks(const std::string& path, size_t n);

}  // namespace audio
