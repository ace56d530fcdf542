/*
 * Builds WAV files byte by byte from small string helpers, writes them to a temporary directory
 * and checks what the header walk, the duration and the peaks make of them. Header cases call
 * `read_wav_header` on an open reader, while the other tests go through the path-based calls and
 * so also see the error prefixes. One test compares the peaks with a direct bucket formula on a
 * large file, and the last one needs an `ffmpeg` program that the shell can find.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_env.h"

namespace {

using velmora_test::TempEnv;
using velmora_test::write_file;

std::string le16(uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }
std::string le32(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}
// A negative size means "declare the real body length"; any other value is written as given, so
// the header can disagree with the body. The parameter is 64-bit so that 0xFFFFFFFF stays distinct
// from -1. An odd body gets one pad byte that the declared size does not count.
std::string chunk(const std::string& id, const std::string& body, int64_t size = -1) {
  std::string c = id + le32(size < 0 ? uint32_t(body.size()) : uint32_t(size)) + body;
  if (body.size() % 2 == 1) c += '\0';
  return c;
}
// Gives the 16-byte fmt content. With the defaults the byte rate is 16000 * 1 * 16 / 8 = 32000 and
// the block size is 2.
std::string fmt_body(uint16_t tag = 1, uint16_t channels = 1, uint16_t bits = 16, uint32_t rate = 16000) {
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
         le16(bits);
}
std::string samples(const std::vector<int16_t>& s) {
  std::string out;
  for (int16_t v : s) out += le16(uint16_t(v));
  return out;
}
// The RIFF size field is left at 0 because the header walk does not look at it.
std::string riff(const std::string& chunks) { return "RIFF" + le32(0) + "WAVE" + chunks; }

struct HeaderCase {
  const char* name;
  std::string file;
  int64_t data_size;  // -1: error expected
  const char* error;
};

// Cases with a size check that the walk finds the data and where it leaves the reader; the others
// check the exact error text. The accepted files all carry four data bytes, so an expected size of
// 4 also shows that a declared size of 0 or 0xFFFFFFFF was replaced by the rest of the file.
TEST(WavHeader, ChunkWalk) {
  TempEnv env;
  std::string data4 = samples({1, 2});
  std::vector<HeaderCase> cases = {
      {"plain", riff(chunk("fmt ", fmt_body()) + chunk("data", data4)), 4, ""},
      {"list before fmt", riff(chunk("LIST", "INFOISFT") + chunk("fmt ", fmt_body()) + chunk("data", data4)), 4, ""},
      {"list between", riff(chunk("fmt ", fmt_body()) + chunk("LIST", "INFO1") + chunk("data", data4)), 4, ""},
      {"odd fmt with pad", riff(chunk("fmt ", fmt_body() + "x") + chunk("data", data4)), 4, ""},
      {"data size zero", riff(chunk("fmt ", fmt_body()) + chunk("data", data4, 0)), 4, ""},
      {"data size max", riff(chunk("fmt ", fmt_body()) + chunk("data", data4, 0xFFFFFFFF)), 4, ""},
      {"44.1 kHz accepted", riff(chunk("fmt ", fmt_body(1, 1, 16, 44100)) + chunk("data", data4)), 4, ""},
      {"not riff", "RIFX" + le32(0) + "WAVE", -1, "not a WAV file"},
      {"short", "RIF", -1, "not a WAV file"},
      {"not wave", "RIFF" + le32(0) + "AVI ", -1, "not a WAV file"},
      {"no data", riff(chunk("fmt ", fmt_body())), -1, "no data chunk"},
      {"truncated list", riff(chunk("fmt ", fmt_body()) + "LIST" + le32(100) + "abc"), -1, "no data chunk"},
      {"data before fmt", riff(chunk("data", data4) + chunk("fmt ", fmt_body())), -1, "data chunk before fmt chunk"},
      {"small fmt", riff(chunk("fmt ", std::string(14, '\0')) + chunk("data", data4)), -1, "bad fmt chunk"},
      {"cut fmt", riff("fmt " + le32(16) + "abc"), -1, "bad fmt chunk"},
      {"stereo", riff(chunk("fmt ", fmt_body(1, 2, 16)) + chunk("data", data4)), -1,
       "unsupported WAV format (format 1, 2 channels, 16 bits); need 16-bit PCM mono"},
      {"8-bit", riff(chunk("fmt ", fmt_body(1, 1, 8)) + chunk("data", data4)), -1,
       "unsupported WAV format (format 1, 1 channels, 8 bits); need 16-bit PCM mono"},
      {"float", riff(chunk("fmt ", fmt_body(3, 1, 32)) + chunk("data", data4)), -1,
       "unsupported WAV format (format 3, 1 channels, 32 bits); need 16-bit PCM mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_file(env.path("h.wav"), c.file);
    auto f = audio::open_wav(path);
    ASSERT_TRUE(f.ok());
    // A fresh file and reader for each case, since the header walk has to start at byte 0 of the
    // file.
    audio::BufferedReader in(f->fd(), 8192);
    auto r = audio::read_wav_header(in, f->size());
    if (c.data_size >= 0) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, uint32_t(c.data_size));
      // The reader is left at the first data byte.
      int16_t s = 0;
      // The first sample is 1 and the second 2, so reading 1 shows that neither a chunk header nor
      // a pad byte was left unread or skipped too far.
      ASSERT_TRUE(in.read_sample(s));
      EXPECT_EQ(s, 1);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

// One byte lasts 1/32000 s = 31250 ns, so 32001 bytes give one second plus 31250 ns. Odd sizes
// show that the result is counted in bytes, not in whole samples, and that the pad byte is not
// included.
TEST(WavDuration, BytesToTime) {
  TempEnv env;
  struct {
    uint32_t bytes;
    int64_t ns;
  } cases[] = {{320000, 10'000'000'000}, {0, 0}, {1, 31250}, {32001, 1'000'031'250}};
  for (auto c : cases) {
    std::string path =
        write_file(env.path("d.wav"), riff(chunk("fmt ", fmt_body()) + chunk("data", std::string(c.bytes, '\0'))));
    auto d = audio::wav_duration(path);
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_EQ(d->count(), c.ns) << c.bytes;
  }
}

TEST(WavDuration, Errors) {
  TempEnv env;
  std::string missing = env.path("missing.wav");
  auto d = audio::wav_duration(missing);
  ASSERT_FALSE(d.ok());
  // A failure to open already names the path, so it comes through without the "duration:" prefix
  // that header errors get.
  EXPECT_EQ(d.error().text(), "open " + missing + ": no such file or directory");
  std::string stereo = write_file(env.path("s.wav"), riff(chunk("fmt ", fmt_body(1, 2)) + chunk("data", "abcd")));
  d = audio::wav_duration(stereo);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().text(),
            "duration: " + stereo + ": unsupported WAV format (format 1, 2 channels, 16 bits); need 16-bit PCM mono");
}

TEST(WavPeaks, Buckets) {
  TempEnv env;
  // Each call overwrites the same file, and the mono 16-bit header lets the raw data string alone
  // decide the result.
  auto peaks_of = [&](const std::string& data, size_t n) {
    std::string path = write_file(env.path("p.wav"), riff(chunk("fmt ", fmt_body()) + chunk("data", data)));
    return audio::wav_peaks(path, n);
  };
  // Six samples in three buckets; -32768 is the largest magnitude.
  auto p = peaks_of(samples({100, -200, 16384, 0, -32768, 5}), 3);
  ASSERT_TRUE(p.ok());
  // The buckets are {100, -200}, {16384, 0} and {-32768, 5}, with magnitudes 200, 16384 and 32768.
  // Dividing by 32768 is exact in float, so the comparison needs no tolerance.
  EXPECT_EQ(*p, (std::vector<float>{200.f / 32768, 0.5f, 1.0f}));
  // Fewer samples than n: one peak per sample.
  p = peaks_of(samples({10, -20}), 600);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (std::vector<float>{0.5f, 1.0f}));
  // One byte of data: no sample.
  p = peaks_of("x", 600);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->empty());
  // Silence: zeros, not an error.
  p = peaks_of(std::string(2000, '\0'), 600);
  ASSERT_TRUE(p.ok());
  // The 2000 bytes are 1000 samples, more than 600, so the full number of buckets comes back.
  EXPECT_EQ(*p, std::vector<float>(600, 0.0f));
  // n = 0 is refused.
  p = peaks_of(samples({1}), 0);
  ASSERT_FALSE(p.ok());
  // The message has no path because n is checked before the file is opened.
  EXPECT_EQ(p.error().text(), "peaks: n must be positive");
  // A data size past the end of the file reads what is there.
  std::string path =
      write_file(env.path("q.wav"), riff(chunk("fmt ", fmt_body()) + chunk("data", samples({7, 14}), 0xFFFFFFFF)));
  p = audio::wav_peaks(path, 4);
  ASSERT_TRUE(p.ok());
  // The four bytes really present make two samples, so n = 4 is cut to two peaks: 7 / 14 and 14 /
  // 14.
  EXPECT_EQ(*p, (std::vector<float>{0.5f, 1.0f}));
  // Walk errors carry the prefix.
  std::string bad = write_file(env.path("bad.wav"), "hello");
  p = audio::wav_peaks(bad, 4);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(), "peaks: " + bad + ": not a WAV file");
}

// Bucket boundaries must match floor(i * m / C) exactly, across buffer
// refills and with a sample split between two reads (odd header length).
TEST(WavPeaks, MatchesDirectFormulaOnLargeFile) {
  TempEnv env;
  const size_t count = 200003;  // > 64 KiB of data, not a multiple of m
  const size_t m = 600;
  std::vector<int16_t> s(count);
  uint32_t x = 12345;
  for (auto& v : s) {
    // Unsigned arithmetic wraps, which makes the sequence the same on every run. Dividing by 3
    // keeps each magnitude at or below 10922.
    x = x * 1103515245 + 12345;
    v = int16_t((x >> 8) & 0xffff) / 3;
  }
  // The largest magnitude sits in the very last sample. If the final bucket were not stored, the
  // divisor would change and nearly every peak would be off, not just the last.
  s[count - 1] = -30000;
  // An odd-sized LIST chunk (with pad) moves the data to an odd offset.
  std::string path = write_file(env.path("big.wav"),
                                riff(chunk("fmt ", fmt_body()) + chunk("LIST", "abc") + chunk("data", samples(s))));
  std::vector<uint32_t> want(m, 0);
  uint32_t top = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t mag = uint32_t(std::abs(int32_t(s[i])));
    // Multiplying before dividing keeps the exact floor. Samples 0 to 333 fall in bucket 0 and
    // sample 334 starts bucket 1, since 334 * 600 = 200400 is the first product to reach 200003.
    size_t b = size_t((unsigned __int128)i * m / count);
    want[b] = std::max(want[b], mag);
    top = std::max(top, mag);
  }
  auto p = audio::wav_peaks(path, m);
  ASSERT_TRUE(p.ok());
  // Must stop the test on a mismatch, because the loop below indexes the result up to m.
  ASSERT_EQ(p->size(), m);
  // Exact equality holds because both sides divide the same two integers after converting them to
  // float.
  for (size_t b = 0; b < m; ++b) EXPECT_EQ((*p)[b], float(want[b]) / float(top)) << b;
}

// ffmpeg's own WAV output (with its LIST chunk) reads back with the right
// duration and non-zero peaks.
TEST(WavReal, FfmpegOutput) {
  TempEnv env;
  std::string out = env.path("tone.wav");
  std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=2.5 "
      "-ar 16000 -ac 1 -c:a pcm_s16le '" +
      out + "'";
  // A missing or failing `ffmpeg` fails this test; it is not skipped.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto d = audio::wav_duration(out);
  ASSERT_TRUE(d.ok()) << d.error().text();
  // 2.5 s at 16000 samples of 2 bytes is 80000 bytes, which converts to exactly this count.
  EXPECT_EQ(d->count(), 2'500'000'000);
  auto p = audio::wav_peaks(out, 600);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->size(), 600u);
  float top = 0;
  for (float v : *p) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    top = std::max(top, v);
  }
  // The loudest bucket is divided by itself, so the maximum is exactly 1. Silence would leave it
  // at 0.
  EXPECT_EQ(top, 1.0f);
}

}  // namespace
