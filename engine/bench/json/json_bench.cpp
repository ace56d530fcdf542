// JSON codec throughput: scans and decodes a whisper-cli -oj document of about
// 15 MB (generated, or the file given as the first argument) and encodes a job
// list of similar size. Prints MB/s, best of five runs each.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "whisper/output.h"
#include "base/json/encoder.h"
#include "base/json/scanner.h"
#include "base/os.h"

using namespace base::json;

namespace {

// Only the hours are not reduced modulo the next larger unit, so they can run past two digits. For
// example, 3723045 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45 ms, printed
// as 01:02:03,045.
std::string timestamp(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

// The layout whisper-cli writes with -oj: tab-indented, one object per segment.
std::string make_whisper_document(size_t target_bytes) {
  static const char* words[] = {"the",    "library",     "of",    "spoken", "media", "transcript", "and",
                                "we",     "search",      "every", "word",   "café",  "naïve",      "model",
                                "speech", "recognition", "today", "is",     "quite", "remarkable", "\"quoted\"",
                                "it's",   "really",      "a",     "test",   "of",    "throughput"};
  // The seed is fixed and numbers are taken with % instead of a standard distribution, whose
  // results differ between libraries, so one target size gives the same document everywhere.
  std::mt19937 rng(42);
  std::string doc =
      "{\n\t\"systeminfo\": \"WHISPER : COREML = 0 | OPENVINO = 0 | CPU : SSE3 = 1 | AVX = 1 | AVX2 = 1 | \",\n"
      "\t\"model\": {\n\t\t\"type\": \"base\",\n\t\t\"multilingual\": true,\n\t\t\"vocab\": 51865,\n"
      "\t\t\"audio\": {\n\t\t\t\"ctx\": 1500,\n\t\t\t\"state\": 512,\n\t\t\t\"head\": 8,\n\t\t\t\"layer\": 6\n\t\t},\n"
      "\t\t\"text\": {\n\t\t\t\"ctx\": 448,\n\t\t\t\"state\": 512,\n\t\t\t\"head\": 8,\n\t\t\t\"layer\": 6\n\t\t},\n"
      "\t\t\"mels\": 80,\n\t\t\"ftype\": 1\n\t},\n"
      "\t\"params\": {\n\t\t\"model\": \"models/ggml-base.bin\",\n\t\t\"language\": \"en\",\n\t\t\"translate\": false\n\t},\n"
      "\t\"result\": {\n\t\t\"language\": \"en\"\n\t},\n\t\"transcription\": [\n";
  int64_t t = 0;
  bool first = true;
  // The size is tested before each segment, so the document ends past the target by at most one
  // segment and the closing brackets.
  while (doc.size() < target_bytes) {
    // Segments last 1500 to 7499 ms, and each begins where the one before ended, because t
    // advances by the same length below.
    int64_t len = 1500 + static_cast<int64_t>(rng() % 6000);
    std::string text;
    int n = 8 + static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      std::string w = words[rng() % (sizeof words / sizeof *words)];
      text += " ";
      // The text is pasted into the document without any escaping. The one word that contains
      // quotes is therefore swapped for its escaped form, or the JSON string would end early.
      if (w[0] == '"')
        text += "\\\"quoted\\\"";
      else
        text += w;
    }
    text += ".";
    // The comma goes before every segment but the first, which leaves none after the last, where
    // JSON forbids it.
    if (!first) doc += ",\n";
    first = false;
    doc += "\t\t{\n\t\t\t\"timestamps\": {\n\t\t\t\t\"from\": \"" + timestamp(t) + "\",\n\t\t\t\t\"to\": \"" +
           timestamp(t + len) + "\"\n\t\t\t},\n\t\t\t\"offsets\": {\n\t\t\t\t\"from\": " + std::to_string(t) +
           ",\n\t\t\t\t\"to\": " + std::to_string(t + len) + "\n\t\t\t},\n\t\t\t\"text\": \"" + text + "\"\n\t\t}";
    t += len;
  }
  doc += "\n\t]\n}\n";
  return doc;
}

// A job list as the engine writes it in job events.
void encode_jobs(std::string& out, size_t count) {
  Writer w(out);
  w.begin_array();
  // The peaks repeat 0, 1/7 to 6/7. They are built once per call and not once per job, so the
  // measured time is nearly all encoding.
  std::vector<float> peaks(48);
  for (size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<float>(i % 7) / 7.0f;
  std::optional<std::vector<float>> levels(peaks);
  Time started{
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5)) +
          std::chrono::milliseconds(123),
      3600};
  for (size_t i = 0; i < count; ++i) {
    w.begin_object();
    w.key("id").integer(static_cast<int64_t>(i + 1));
    w.key("input").string("https://www.example.com/watch?v=dQw4w9WgXcQ&list=" + std::to_string(i));
    w.key("libraryId").integer(static_cast<int64_t>(i * 3));
    w.key("label").string("base · English");
    w.key("kind").string("media");
    w.key("state").string(i % 3 ? "running" : "done");
    w.key("stage").string("transcribing");
    w.key("title").string("A talk about <speech> & recognition, part " + std::to_string(i));
    w.key("channel").string("Some Channel");
    // Sevenths give fractions that do not end, such as 3600.642857... for i = 1, while etaS below
    // is short. Number formatting thus meets both long and short results.
    w.key("durationS").float64(3600.5 + static_cast<double>(i) / 7);
    w.key("pct").integer(static_cast<int64_t>(i % 100));
    w.key("etaS").float64(12.25);
    w.key("line").string("[00:01:02.000 --> 00:01:05.000] and so it goes");
    w.key("peaks").float32_list(levels);
    w.key("error").string("");
    w.key("retryTldr").boolean(false);
    w.key("started").time(started);
    w.end_object();
  }
  w.end_array();
}

// The fastest run counts because other activity on the machine can only slow a run down. A
// megabyte is 1e6 bytes here: 15,000,000 bytes in 0.05 s are 300 MB/s. The caller must pass the
// size that fn really handles.
double best_mbps(size_t bytes, const std::function<void()>& fn) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    double mbps = static_cast<double>(bytes) / 1e6 / dt.count();
    if (mbps > best) best = mbps;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string doc;
  if (argc > 1) {
    auto read = base::read_file(argv[1]);
    if (!read) {
      std::fprintf(stderr, "json_bench: %s\n", read.error().text().c_str());
      return 1;
    }
    doc = std::move(*read);
  } else {
    doc = make_whisper_document(15'000'000);
  }

  // One untimed decode comes first, so a document that does not decode ends the program before
  // anything is measured. It also supplies the segment count.
  whisper::WhisperOutput check;
  auto st = whisper::decode_whisper_output(doc, check);
  if (!st.ok()) {
    std::fprintf(stderr, "json_bench: %s\n", st.error().text().c_str());
    return 1;
  }
  std::printf("document: %.1f MB, %zu segments\n", static_cast<double>(doc.size()) / 1e6, check.transcription.size());

  // Results of the timed work flow into this volatile, which keeps the compiler from dropping that
  // work as unused.
  volatile size_t sink = 0;
  double scan = best_mbps(doc.size(), [&] {
    auto r = scan_value(doc, 0);
    sink = sink + r.pos;
  });
  double decode = best_mbps(doc.size(), [&] {
    // The output is created inside the timed function, so every run pays for building and
    // destroying it.
    whisper::WhisperOutput out;
    auto s = whisper::decode_whisper_output(doc, out);
    sink = sink + out.transcription.size() + (s.ok() ? 0 : 1);
  });

  // A job list of about the same size.
  std::string probe;
  encode_jobs(probe, 100);
  // The average size of the first 100 jobs sets the count: at 700 bytes a job, 15,000,000 bytes
  // give 21428 jobs. Later jobs hold longer numbers, so the list comes out slightly larger, and
  // the rate uses its real size.
  size_t count = doc.size() / (probe.size() / 100);
  std::string jobs;
  encode_jobs(jobs, count);
  double encode = best_mbps(jobs.size(), [&] {
    std::string out;
    // The same count yields the same text, so this one allocation is enough and regrowing the
    // string stays out of the measurement.
    out.reserve(jobs.size());
    encode_jobs(out, count);
    sink = sink + out.size();
  });

  std::printf("scan:   %8.1f MB/s\n", scan);
  std::printf("decode: %8.1f MB/s\n", decode);
  std::printf("encode: %8.1f MB/s (%zu jobs, %.1f MB)\n", encode, count, static_cast<double>(jobs.size()) / 1e6);
  return 0;
}
