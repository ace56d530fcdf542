// The reader's state without a window: which transcript is asked for, the
// shown and find documents, the current match, the find and select-all
// flags and the load in flight. Every operation says what the view must do
// next (scroll, reset the list, send a request, focus) through Effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/records.h"
#include "reader/document.h"

namespace velmora::readerview {

enum class LoadFailure { Stopped, NotFound, Other };
struct LoadError {
  LoadFailure kind = LoadFailure::Other;
  std::string message;
};
using LoadResult = std::variant<TranscriptView, LoadError>;

struct Effects {
  bool reset_list = false;                   // (paragraphs + 1) items, at the top
  bool remeasure_header = false;             // item 0 changed its height
  std::optional<std::size_t> reveal_item;    // scroll just enough to show it
  std::optional<std::uint64_t> load_ticket;  // send `transcript` for selected()
  std::optional<std::int64_t> not_found;     // the page refreshes and moves on
  bool clear_text_selection = false;
  bool focus_reader = false;
  bool focus_find = false;  // with the input's text selected
  bool tldr_text_changed = false;
  bool handled = true;  // false: pass the action on
};

enum class ReaderView { Error, Document, Loading, Empty };

// An open TLDR job (queued, confirm, waiting or running) of the transcript.
const Job* open_tldr_job(const std::vector<Job>& jobs, std::int64_t id);

class ReaderState {
 public:
  Effects show_transcript(std::optional<std::int64_t> id, std::vector<TermView> terms, bool has_client);
  Effects load_transcript(bool has_client);
  Effects apply_loaded(std::int64_t id, std::uint64_t ticket, const LoadResult& result, bool tldr_job_open);
  Effects install_doc(DocumentHandle doc, bool reset, bool jump);
  Effects refresh_tldr_state(bool job_open);

  Effects open_find();
  Effects close_find();
  // The find input's text changed (typed or set).
  Effects find_query_changed(std::string text);
  Effects step_match(int delta);
  Effects go_to_tick(std::size_t k);
  Effects select_all();
  Effects clear_selection(bool has_text_selection);

  // ---- reads ----
  ReaderView view() const;
  const std::optional<std::int64_t>& selected() const { return selected_; }
  const DocumentHandle& doc() const { return doc_; }
  const DocumentHandle& find_doc() const { return find_doc_; }
  // find_doc when present, else doc.
  const DocumentHandle& active() const { return find_doc_ ? find_doc_ : doc_; }
  std::size_t match_count() const { return active() ? active()->match_count : 0; }
  std::optional<std::size_t> current_match() const { return current_; }
  bool match_visited() const { return visited_; }
  bool find_open() const { return find_open_; }
  const std::string& find_text() const { return find_text_; }
  bool all_selected() const { return all_selected_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& load_error() const { return load_error_; }
  const std::string& tldr_text() const { return tldr_text_; }
  std::uint64_t ticket() const { return ticket_; }
  bool load_pending() const { return pending_; }

  // The tick of the current match's paragraph, if it has one.
  std::optional<std::size_t> current_tick() const;
  // The find bar's count: "{} of {}", "{} matches", "No matches" or empty.
  std::string find_count_text() const;
  // The header's count while find is closed: "1 match", "{} matches" or empty.
  std::string header_count_text() const;

 private:
  void recompute_find();
  Effects reveal_match(std::size_t match, Effects e) const;
  // Makes the first match current and reveals it; no match is current when there are none.
  Effects to_first_match(Effects e);

  std::optional<std::int64_t> selected_;
  std::vector<TermView> highlight_;
  DocumentHandle doc_, find_doc_;
  std::optional<std::size_t> current_;
  bool visited_ = false;
  bool find_open_ = false;
  std::string find_text_;
  bool all_selected_ = false;
  bool loading_ = false;
  std::optional<std::string> load_error_;
  std::string tldr_text_;
  std::uint64_t ticket_ = 0;
  bool pending_ = false;
};

// The TLDR as the reader shows it: its paragraphs (Markdown emphasis gone)
// with a blank line between them, then one "• " line per bullet item.
std::string tldr_display_text(std::string_view tldr);

// The highlight ranges of the TLDR view: each matched segment of the
// active document's TLDR blocks found in the view's text, as byte ranges.
struct TldrMark {
  std::size_t start = 0, length = 0;
  bool current = false;
  bool operator==(const TldrMark&) const = default;
};
std::vector<TldrMark> tldr_marks(const std::string& view_text, const ReaderDocument* doc,
                                 std::optional<std::size_t> current);

// What opening a source does. Links only when http or https; a file only
// when, after resolving links, it is a regular file whose content is audio
// or video (`content_type` tells the media type of a path by its bytes);
// otherwise its folder is shown. Nothing is ever run.
enum class OpenKind { Nothing, Link, File, RevealFolder };
struct OpenPlan {
  OpenKind kind = OpenKind::Nothing;
  std::string target;
  bool operator==(const OpenPlan&) const = default;
};
using ContentType = std::function<std::string(const std::string& path)>;
OpenPlan plan_open(const SourceTarget& target, const ContentType& content_type);

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it
// over `path`; on any failure the old file stays as it was and the reason
// is returned.
std::optional<std::string> replace_file(const std::string& path, std::string_view bytes);

// Whether "Generate TLDR" can run with this model spec and tool list.
bool can_generate_tldr(std::string_view tldr_model, const std::vector<ToolStatus>& tools);

}  // namespace velmora::readerview
