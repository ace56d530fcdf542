/*
 * Derives the path and the text of a TLDR side file and recognizes such files by the end of their
 * path.
 */
#include <fmt/format.h>
#include <re2/re2.h>

#include "base/unicode.h"
#include "filenames/filename.h"
#include "transcriptfile/internal.h"
#include "transcriptfile/transcriptfile.h"

namespace transcriptfile {

namespace {

const RE2& tldr_name_re() {
  // "$" ties the match to the end, so "x.tldr.md.bak" fails; "x.tldr-.md" fails because a hyphen
  // needs a digit after it.
  static const RE2 re(R"((?i)\.tldr(-[0-9]+)?\.md$)");
  return re;
}

}  // namespace

std::string tldr_path(std::string_view transcript_path) {
  std::string stem =
      has_transcript_ext(transcript_path) ? filenames::split_ext(transcript_path).first : std::string(transcript_path);
  return stem + ".tldr.md";
}

std::string render_tldr(const Metadata& m, std::string_view tldr) {
  // Only Source, Channel and Duration go into a side file.
  Metadata shown;
  shown.source = m.source;
  shown.channel = m.channel;
  shown.duration = m.duration;
  // A line break in the title would end the heading early, hence one_line.
  std::string out = fmt::format("# {} — TLDR\n\n", internal::one_line(m.title));
  out += internal::markdown_metadata(shown);
  out += base::trim_space(tldr);
  out += '\n';
  return out;
}

// The pattern covers just the suffix, so a full match would reject "a/b/x.tldr.md".
bool is_tldr_name(std::string_view path) { return RE2::PartialMatch(path, tldr_name_re()); }

}  // namespace transcriptfile
