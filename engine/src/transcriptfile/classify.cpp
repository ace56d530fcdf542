#include "base/filepath.h"
#include "base/os.h"
#include "base/url.h"
#include "transcriptfile/transcriptfile.h"

namespace transcriptfile {

std::string_view input_kind_text(InputKind k) {
  switch (k) {
    case InputKind::Media: return "media";
    case InputKind::Import: return "import";
    case InputKind::None: break;
  }
  return "";
}

Classified classify_input(std::string_view text) {
  Classified c;
  if (base::is_web_url(text)) {
    c.input = std::string(text);
    c.kind = InputKind::Media;
    return c;
  }
  auto abs = base::abs_path(text);
  c.input = abs.ok() ? *abs : std::string(text);
  if (is_tldr_name(c.input)) {
    c.refusal = "Already a TLDR";
    return c;
  }
  if (auto st = base::stat(c.input); st.ok() && st->is_dir()) {
    c.refusal = "Folders aren't supported";
    return c;
  }
  c.kind = has_transcript_ext(c.input) ? InputKind::Import : InputKind::Media;
  return c;
}

}  // namespace transcriptfile
