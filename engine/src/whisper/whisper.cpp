/*
 * Builds the command line of whisper-cli, follows its two output streams while it runs and turns
 * the JSON file it leaves into a Transcription. whisper_transcribe drives it all: it settles the
 * thread count, runs the program with on_whisper_line on standard output and on_whisper_progress
 * on standard error, then hands the file's text to decode_whisper_json. The live lines and the
 * final segments both go through is_noise, so they drop the same markers. Apart from the compiled
 * patterns, nothing is kept between calls.
 */
#include "whisper/whisper.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "execx/execx.h"
#include "base/errors.h"
#include "base/filepath.h"
#include "base/os.h"
#include "base/unicode.h"
#include "whisper/output.h"

namespace whisper {

namespace {

// Hours may have more than two digits; the other fields have fixed widths. The one group takes all
// that follows the closing bracket.
const RE2& segment_line_regex() {
  static const RE2 re(R"(^\[[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]{3} --> [0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]{3}\](.*)$)");
  return re;
}
const RE2& progress_regex() {
  static const RE2 re(R"(progress =[\t\n\f\r ]*([0-9]+)%)");
  return re;
}
// The inner classes exclude brackets of their own kind, so "[Music]" matches, but "[a] and [b]"
// does not and stays as text.
const RE2& noise_regex() {
  static const RE2 re(R"(^(\[[^\[\]]*\]|\([^()]*\))$)");
  return re;
}

// whisper-cli escapes only '"' and '\\' in its JSON strings, so a token ending
// in a line feed is written raw. Such bytes inside strings are escaped here so
// the strict decoder takes them as the characters they are.
std::string escape_raw_controls(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c == '\\' && i + 1 < json.size()) {
      out.push_back(static_cast<char>(c));
      out.push_back(json[++i]);
    } else if (c == '"') {
      in_string = false;
      out.push_back('"');
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Control characters in a text become spaces, one where none is beside them,
// so "a\n b" reads "a b" and "a\nb" reads "a b".
std::string controls_as_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const bool space_before = !out.empty() && out.back() == ' ';
    const bool space_after =
        i + 1 < text.size() && (text[i + 1] == ' ' || static_cast<unsigned char>(text[i + 1]) < 0x20);
    // For "a\n\nb" the first control sees another one after it and adds nothing; the second then
    // adds the single space.
    if (!space_before && !space_after) out.push_back(' ');
  }
  return out;
}

Nanos from_ms(int64_t ms) {
  if (ms < 0) ms = 0;
  return std::chrono::milliseconds(ms);
}

}  // namespace

int64_t recognition_threads(int64_t hardware_threads, int64_t busy_threads) {
  // 16 threads with 3 busy give min(8, 13) = 8; 8 with 6 busy give min(4, 2) = 2; 4 with 9 busy
  // give -5, raised to 1.
  const int64_t idle = hardware_threads - std::max<int64_t>(busy_threads, 0);
  return std::clamp<int64_t>(std::min(hardware_threads / 2, idle), 1, 8);
}

int64_t busy_threads() {
  std::vector<int64_t> seen;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    // The file is opened anew for each look, so each one reads fresh counts. The looks are 4 ms
    // apart, which makes the whole call take at least 16 ms.
    std::ifstream f("/proc/stat");
    std::string key;
    int64_t v = 0;
    while (f >> key) {
      if (key == "procs_running") {
        if (f >> v) seen.push_back(std::max<int64_t>(v - 1, 0));
        break;
      }
      f.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  if (seen.empty()) return 0;
  // The median keeps one short burst from counting: 1, 9, 2, 1, 2 sort to 1, 1, 2, 2, 9 and give
  // 2.
  std::sort(seen.begin(), seen.end());
  return seen[seen.size() / 2];
}

std::vector<std::string> whisper_args(const std::string& wav_path, const std::string& out_prefix,
                                      const Settings& settings) {
  std::vector<std::string> args = {
      "-m",  settings.model_path, "-f",  wav_path, "-l", settings.language.empty() ? "auto" : settings.language, "-oj",
      "-of", out_prefix,          "-np", "-pp"};
  if (settings.threads > 0) {
    args.push_back("-t");
    args.push_back(std::to_string(recognition_threads(settings.threads, settings.busy_threads.value_or(0))));
  }
  return args;
}

bool is_noise(std::string_view text) {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), noise_regex());
}

std::optional<std::string> segment_line_text(std::string_view line) {
  std::string group;
  if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), segment_line_regex(), &group)) return std::nullopt;
  std::string text(base::trim_space(group));
  if (text.empty() || is_noise(text)) return std::nullopt;
  return text;
}

void on_whisper_line(std::string_view line, const LineHook& hook) {
  auto text = segment_line_text(line);
  if (text && hook) hook(*text);
}

void on_whisper_progress(std::string_view line, const ProgressHook& hook) {
  std::string digits;
  // A partial match, because the counter may stand anywhere in the line.
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), progress_regex(), &digits)) return;
  int64_t pct = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pct);
  // A number too large for int64_t makes from_chars fail, and the line is then dropped rather than
  // passed on as 100.
  if (ec != std::errc() || p != digits.data() + digits.size()) return;
  // whisper-cli's counter can run past 100 ("progress = 393%").
  if (pct > 100) pct = 100;
  if (hook) hook(pct);
}

base::Result<Transcription> decode_whisper_json(std::string_view text) {
  WhisperOutput out;
  auto st = decode_whisper_output(escape_raw_controls(text), out);
  if (!st.ok()) return st.error();
  Transcription t;
  t.language = std::move(out.result.language);
  for (const auto& piece : out.transcription) {
    // Controls go before trimming and the noise test, so "[Music]\n" is reduced to "[Music]" and
    // recognised as noise.
    std::string trimmed(base::trim_space(controls_as_spaces(piece.text)));
    if (trimmed.empty() || is_noise(trimmed)) continue;
    t.segments.push_back(Segment{std::move(trimmed), from_ms(piece.offsets.from), from_ms(piece.offsets.to)});
  }
  return t;
}

base::Result<Transcription> whisper_transcribe(const base::Context& ctx, const std::string& wav_path,
                                               const std::string& work_dir, const Settings& settings,
                                               const ProgressHook& progress, const LineHook& line) {
  const std::string prefix = base::join_path(work_dir, "out");
  Settings s = settings;
  // Measured before whisper-cli starts, so its own workers are not counted as other work. A value
  // set by the caller is kept.
  if (s.threads > 0 && !s.busy_threads) s.busy_threads = busy_threads();
  auto st = execx::run(
      ctx, "whisper-cli", whisper_args(wav_path, prefix, s),
      [&line](const std::string& l) { on_whisper_line(l, line); },
      [&progress](const std::string& l) { on_whisper_progress(l, progress); });
  if (!st.ok()) return st.error();

  const std::string out_path = prefix + ".json";
  auto f = base::File::open(out_path, O_RDONLY | O_CLOEXEC);
  if (!f.ok()) return base::Error::wrap("reading whisper output", f.error());
  auto text = f->read_all();
  if (!text.ok()) return base::Error::wrap("parsing whisper output", text.error());
  auto t = decode_whisper_json(*text);
  if (!t.ok()) return base::Error::wrap("parsing whisper output", t.error());
  return t;
}

}  // namespace whisper
