/*
 * Opens a WAV file, walks its chunks up to the audio data and derives either a playing time or a
 * list of normalised peaks. Both public calls follow the same path: `open_wav` supplies the
 * descriptor and size, a `BufferedReader` is set at the start of the file, and `read_wav_header`
 * leaves it at the first data byte. The duration needs only the size from the header, while the
 * peaks go on to consume the data through `take`. The reader moves forward only, so the header
 * must be read first and once.
 */
#include "audio/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/errors.h"

namespace audio {

namespace {

constexpr size_t kHeaderBuffer = 8 * 1024;
constexpr size_t kPeaksBuffer = 64 * 1024;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before the shift; a top byte of 128 or more shifted by 24 would
// not fit in a signed int.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

ssize_t read_retry(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

BufferedReader::BufferedReader(int fd, size_t buffer_size) : fd_(fd), buf_(buffer_size) {}

// Adds one read's worth of bytes behind whatever is still unread. End of file and failure are both
// sticky: after either, no further read is made. The buffer must have room, since a read of zero
// bytes returns 0 and would be taken for the end of the file.
bool BufferedReader::fill() {
  if (eof_ || failed_) return false;
  if (pos_ < end_) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
  } else {
    end_ = 0;
  }
  pos_ = 0;
  ssize_t r = read_retry(fd_, buf_.data() + end_, buf_.size() - end_);
  if (r < 0) {
    failed_ = true;
    err_ = base::sys_error(errno);
    return false;
  }
  if (r == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<size_t>(r);
  return true;
}

// Loops over refills, so n may exceed the buffer size. When it returns false, the bytes copied so
// far are already consumed and `out` is partly written.
bool BufferedReader::read_full(void* out, size_t n) {
  auto* dst = static_cast<unsigned char*>(out);
  while (n > 0) {
    if (pos_ == end_ && !fill()) return false;
    size_t take = std::min(n, end_ - pos_);
    std::memcpy(dst, buf_.data() + pos_, take);
    pos_ += take;
    dst += take;
    n -= take;
  }
  return true;
}

// Skips by reading, not seeking, so it works through the same buffer and can report how many bytes
// really existed.
base::Result<uint64_t> BufferedReader::skip(uint64_t n) {
  uint64_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !fill()) break;
    uint64_t take = std::min<uint64_t>(n - done, end_ - pos_);
    pos_ += static_cast<size_t>(take);
    done += take;
  }
  if (failed_) return err_;
  return done;
}

// The pointer refers to the internal buffer and holds only until the next call that refills it.
bool BufferedReader::take(const unsigned char*& data, size_t& len) {
  if (pos_ == end_ && !fill()) return false;
  data = buf_.data() + pos_;
  len = end_ - pos_;
  pos_ = end_;
  return true;
}

// Reached when fewer than two bytes are buffered, for example when a sample straddles a refill. A
// lone last byte is consumed and gives no sample.
bool BufferedReader::read_sample_slow(int16_t& s) {
  unsigned char b[2];
  if (!read_full(b, 2)) return false;
  s = static_cast<int16_t>(le16(b));
  return true;
}

base::Result<WavFile> open_wav(const std::string& path) {
  auto f = base::File::open(path, O_RDONLY | O_CLOEXEC);
  if (!f.ok()) return f.error();
  struct stat st;
  if (::fstat(f->fd(), &st) != 0) return base::path_error("stat", path, errno);
  return WavFile{std::move(*f), static_cast<uint64_t>(st.st_size)};
}

// The reader must stand at byte 0, because `offset` counts the consumed bytes from there and is
// what the remaining file size is computed from. For a plain file of 48 bytes, the data starts at
// 12 + 8 + 16 + 8 = 44, leaving 4.
base::Result<uint32_t> read_wav_header(BufferedReader& in, uint64_t file_size) {
  unsigned char h[12];
  if (!in.read_full(h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
    return base::Error("not a WAV file");
  uint64_t offset = 12;
  bool have_fmt = false;
  for (;;) {
    unsigned char ch[8];
    if (!in.read_full(ch, 8)) return base::Error("no data chunk");
    offset += 8;
    uint32_t size = le32(ch + 4);
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      if (size < 16) return base::Error("bad fmt chunk");
      // The content is read in pieces so a huge declared size costs no memory.
      unsigned char fmt[16];
      if (!in.read_full(fmt, 16)) return base::Error("bad fmt chunk");
      // Longer fmt chunks are accepted and their extra bytes ignored, but those bytes must exist.
      if (size > 16) {
        auto skipped = in.skip(size - 16);
        if (!skipped.ok() || *skipped != size - 16) return base::Error("bad fmt chunk");
      }
      uint16_t tag = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14);
      if (tag != 1 || channels != 1 || bits != 16)
        return base::Error(fmt::format("unsupported WAV format (format {}, {} channels, {} bits); need 16-bit PCM mono",
                                       tag, channels, bits));
      offset += size;
      // Chunks are padded to an even length and the size leaves the pad out. Without this step the
      // next chunk header would be read one byte early.
      if (size % 2 == 1) {
        auto skipped = in.skip(1);
        if (!skipped.ok() || *skipped == 0) return base::Error("no data chunk");
        offset += 1;
      }
      have_fmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!have_fmt) return base::Error("data chunk before fmt chunk");
      // Guards the unsigned subtraction, which would wrap if the given size were smaller than what
      // has been read.
      uint64_t rest = file_size > offset ? file_size - offset : 0;
      if (size == 0 || size > rest) return static_cast<uint32_t>(std::min<uint64_t>(rest, UINT32_MAX));
      return size;
    } else {
      // Widened first, since 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits.
      uint64_t want = static_cast<uint64_t>(size) + (size % 2);
      auto skipped = in.skip(want);
      if (!skipped.ok() || *skipped < want) return base::Error("no data chunk");
      offset += want;
    }
  }
}

base::Result<std::chrono::nanoseconds> wav_duration(const std::string& path) {
  auto f = open_wav(path);
  if (!f.ok()) return f.error();
  BufferedReader in(f->fd(), kHeaderBuffer);
  auto d = read_wav_header(in, f->size());
  if (!d.ok()) return base::Error(fmt::format("duration: {}: {}", path, d.error().text()));
  uint64_t bytes = *d;
  uint64_t seconds = bytes / 32000;
  // 32000 * 31250 is exactly one second in nanoseconds, so the remainder is the part `seconds`
  // leaves out. For 48000 bytes that is 1 s and 500000000 ns. The product of a 32-bit size and
  // 31250 fits easily in 64 bits.
  uint64_t nanos = (bytes * 31250) % 1000000000ULL;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

base::Result<std::vector<float>> wav_peaks(const std::string& path, size_t n) {
  if (n == 0) return base::Error("peaks: n must be positive");
  auto f = open_wav(path);
  if (!f.ok()) return f.error();
  BufferedReader in(f->fd(), kPeaksBuffer);
  auto d = read_wav_header(in, f->size());
  if (!d.ok()) return base::Error(fmt::format("peaks: {}: {}", path, d.error().text()));
  // An odd trailing byte is dropped here.
  const uint64_t count = *d / 2;
  if (count == 0) return std::vector<float>{};
  // Having no more buckets than samples means each bucket covers at least one sample.
  const uint64_t m = std::min<uint64_t>(n, count);
  std::vector<uint16_t> buckets(static_cast<size_t>(m), 0);
  // Sample i belongs to bucket floor(i * m / count); bucket k ends before
  // sample ceil((k + 1) * count / m). Computing the ends once per bucket keeps
  // 128-bit arithmetic out of the per-sample loop.
  auto bucket_end = [&](uint64_t k) -> uint64_t {
    unsigned __int128 num = static_cast<unsigned __int128>(k + 1) * count;
    return static_cast<uint64_t>((num + m - 1) / m);
  };
  uint16_t overall = 0;
  uint64_t i = 0;
  size_t k = 0;
  uint64_t end = bucket_end(0);
  uint16_t cur = 0;
  // A bucket is stored only when a sample past its end arrives, so the last one is still in `cur`
  // when the data runs out.
  auto add = [&](int16_t s) {
    while (i >= end) {
      buckets[k] = cur;
      cur = 0;
      ++k;
      end = bucket_end(k);
    }
    // Negating -32768 needs more than 16 signed bits; the result 32768 then fits in `uint16_t`.
    int32_t v = s;
    auto mag = static_cast<uint16_t>(v < 0 ? -v : v);
    if (mag > cur) cur = mag;
    ++i;
  };
  int carry = -1;  // low byte of a sample split across two reads
  const unsigned char* p;
  size_t len;
  while (i < count && in.take(p, len)) {
    size_t j = 0;
    if (carry >= 0 && len > 0) {
      add(static_cast<int16_t>(static_cast<uint16_t>(carry | (p[0] << 8))));
      carry = -1;
      j = 1;
    }
    // Counted after the carried sample was added. The limit keeps chunks that follow the data out
    // of the peaks, although `take` has consumed their bytes.
    uint64_t left = count - i;
    size_t pairs = std::min<uint64_t>((len - j) / 2, left);
    for (size_t q = 0; q < pairs; ++q, j += 2) add(static_cast<int16_t>(static_cast<uint16_t>(p[j] | (p[j + 1] << 8))));
    // With 5 bytes and no carry, two samples are added and the fifth byte waits for the next
    // block.
    if (i < count && j < len) carry = p[j];
  }
  if (i > 0) buckets[k] = cur;
  for (uint16_t b : buckets)
    if (b > overall) overall = b;
  std::vector<float> peaks(static_cast<size_t>(m), 0.0f);
  // Silence returns here, before a division of zero by zero.
  if (overall == 0) return peaks;
  for (size_t k = 0; k < peaks.size(); ++k) peaks[k] = static_cast<float>(buckets[k]) / static_cast<float>(overall);
  return peaks;
}

}  // namespace audio
