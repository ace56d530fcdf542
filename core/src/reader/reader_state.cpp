/*
 * Decides how the reader's state changes when a transcript is chosen, a load replies, the find bar
 * is used or a TLDR job starts or ends. The transitions change members and return Effects, which
 * say what has to be done outside, such as scrolling, focusing or loading. doc_ holds the document
 * with the highlight terms, while find_doc_ is derived from it and must be recomputed when doc_ or
 * the query changes with the find bar open. current_ is an index into the matches and is kept
 * below their count. The free functions at the end prepare TLDR text and marks, choose how to open
 * a source and write files.
 */
#include "reader/reader_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reader/find_document.h"
#include "text/languages.h"
#include "text/libtext.h"
#include "text/lists.h"

namespace velmora::readerview {

namespace {

// Tells install_doc whether the list's scroll position and measured heights still hold for the new
// document. A missing transcript on either side counts as different.
bool same_paragraphs(const ReaderDocument& a, const ReaderDocument& b) {
  if (!a.transcript || !b.transcript) return false;
  const auto& pa = a.transcript->paragraphs;
  const auto& pb = b.transcript->paragraphs;
  if (pa.size() != pb.size()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    // Start times compare bit for bit so that NaN equals NaN.
    const bool same_start =
        pa[i].startS == pb[i].startS || (pa[i].startS != pa[i].startS && pb[i].startS != pb[i].startS);
    if (!same_start || pa[i].text != pb[i].text) return false;
  }
  return true;
}

// Rebuilds over the transcript the document already shares, without copying it.
DocumentHandle rebuilt(const ReaderDocument& doc, const std::vector<TermView>& terms, bool with_tldr) {
  return std::make_shared<const ReaderDocument>(build_document(doc.transcript, terms, with_tldr));
}

// Empty text is blank too. The characters go in as unsigned because isspace is undefined for
// negative values.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// The result points into `jobs`, so it is valid only as long as that vector is left unchanged.
const Job* open_tldr_job(const std::vector<Job>& jobs, std::int64_t id) {
  for (const Job& j : jobs) {
    if (j.kind == JobKind::Tldr && j.libraryId == id && is_unfinished(j)) return &j;
  }
  return nullptr;
}

// The order of the tests is the rule: an error covers a document that is still held, and a held
// document stays visible while it is loaded again.
ReaderView ReaderState::view() const {
  if (load_error_) return ReaderView::Error;
  if (doc_) return ReaderView::Document;
  if (loading_) return ReaderView::Loading;
  return ReaderView::Empty;
}

// Body item 0 is the header, so paragraph p is item p + 1, and an owner of -1 leads to the header.
// Both callers make sure first that there is a match, which also means that there is a document to
// read.
Effects ReaderState::reveal_match(std::size_t match, Effects e) const {
  const auto& owners = active()->match_owner;
  if (match < owners.size()) e.reveal_item = static_cast<std::size_t>(owners[match] + 1);
  return e;
}

Effects ReaderState::to_first_match(Effects e) {
  if (match_count() == 0) {
    current_.reset();
    return e;
  }
  current_ = 0;
  return reveal_match(0, e);
}

// Has three outcomes: nothing for the same id and terms, a rebuild in place when only the terms
// changed and a document is held, and otherwise a full reset followed by a load. The same id
// without a document takes the last way.
Effects ReaderState::show_transcript(std::optional<std::int64_t> id, std::vector<TermView> terms, bool has_client) {
  const bool same_id = id == selected_;
  // Must be worked out before `terms` is moved from on the next line.
  const bool same_terms = same_id && terms == highlight_;
  highlight_ = std::move(terms);
  if (same_terms) return {};
  if (same_id && doc_) { return install_doc(rebuilt(*doc_, highlight_, doc_->with_tldr), false, true); }
  Effects e;
  all_selected_ = false;
  e.clear_text_selection = true;
  selected_ = id;
  if (find_open_) {
    Effects c = close_find();
    // Only the focus request is carried over from closing the find bar; the rest of the reset is
    // done below.
    e.focus_reader = c.focus_reader;
  }
  doc_.reset();
  find_doc_.reset();
  current_.reset();
  visited_ = false;
  load_error_.reset();
  e.reset_list = true;
  loading_ = false;
  pending_ = false;
  ++ticket_;  // a reply still on its way is for nothing now
  if (id) {
    Effects l = load_transcript(has_client);
    e.load_ticket = l.load_ticket;
  }
  return e;
}

Effects ReaderState::load_transcript(bool has_client) {
  Effects e;
  if (!selected_ || !has_client) return e;
  // With a document on show, a reload is marked as pending but not as loading, so the view does
  // not change.
  if (!doc_) loading_ = true;
  pending_ = true;
  // The new number makes replies to earlier requests out of date; apply_loaded compares it.
  e.load_ticket = ++ticket_;
  return e;
}

// Accepts a reply only if both its ticket and its id are still the wanted ones, so a slow answer
// cannot replace a later choice. A dropped reply leaves the flags alone, as they belong to the
// newer request.
Effects ReaderState::apply_loaded(std::int64_t id, std::uint64_t ticket, const LoadResult& result, bool tldr_job_open) {
  Effects e;
  if (ticket != ticket_ || selected_ != id) return e;
  loading_ = false;
  pending_ = false;
  if (const auto* view = std::get_if<TranscriptView>(&result)) {
    // A reply that carries another transcript is not the one asked for.
    if (view->id != id) return e;
    auto doc = document_from_transcript(*view, highlight_, !tldr_job_open);
    load_error_.reset();
    // A first load resets the list and goes to the first match, while a reload of the same
    // transcript tries to keep the reader's place.
    const bool fresh = !doc_ || !doc_->transcript || doc_->transcript->id != view->id;
    return install_doc(std::move(doc), fresh, fresh);
  }
  const auto& err = std::get<LoadError>(result);
  switch (err.kind) {
    // A stopped load clears the two flags above and otherwise leaves the state as it was.
    case LoadFailure::Stopped: break;
    case LoadFailure::NotFound:
      doc_.reset();
      find_doc_.reset();
      current_.reset();
      e.not_found = id;
      break;
    case LoadFailure::Other:
      load_error_ =
          fmt::format("Couldn't open the transcript: {}", err.message.empty() ? "unknown error" : err.message);
      break;
  }
  return e;
}

// `doc` must not be null. `reset` forces a new list even for equal paragraphs, and `jump` asks for
// the first match unless the find bar is open, in which case the position among the find matches
// is kept where it still exists.
Effects ReaderState::install_doc(DocumentHandle doc, bool reset, bool jump) {
  Effects e;
  if (doc_ && !reset && same_paragraphs(*doc_, *doc)) {
    e.remeasure_header = true;
  } else {
    all_selected_ = false;
    e.reset_list = true;
  }
  // Read from `doc` before it is moved into doc_ further down.
  const std::string tldr = doc->transcript ? tldr_display_text(doc->transcript->tldr) : std::string();
  if (tldr != tldr_text_) {
    tldr_text_ = tldr;
    e.tldr_text_changed = true;
  }
  doc_ = std::move(doc);
  if (find_open_) {
    recompute_find();
    const std::size_t n = match_count();
    if (!current_ || *current_ >= n) {
      current_ = n > 0 ? std::optional<std::size_t>(0) : std::nullopt;
      visited_ = false;
    }
  } else if (jump || (current_ && *current_ >= match_count())) {
    if (!highlight_.empty())
      e = to_first_match(e);
    else
      current_.reset();
    visited_ = false;
  }
  return e;
}

// Shows the TLDR only when no job for it is open. With a job running and the TLDR already hidden,
// the header is just measured again; if the TLDR is already shown and no job runs, nothing
// happens.
Effects ReaderState::refresh_tldr_state(bool job_open) {
  Effects e;
  if (!doc_) return e;
  if (job_open && !doc_->with_tldr) {
    e.remeasure_header = true;
    return e;
  }
  if (!job_open && doc_->with_tldr) return e;
  doc_ = rebuilt(*doc_, highlight_, !job_open);
  if (find_open_) recompute_find();
  // Hiding the TLDR can lower the match count, so an index that now lies past the end goes back to
  // the first match, or to none.
  if (current_ && *current_ >= match_count()) {
    current_ = match_count() > 0 ? std::optional<std::size_t>(0) : std::nullopt;
    visited_ = false;
  }
  e.remeasure_header = true;
  return e;
}

void ReaderState::recompute_find() {
  if (doc_ && !blank(find_text_))
    find_doc_ = find_document(*doc_, find_text_);
  else
    find_doc_.reset();
}

// The last query is still in find_text_, since closing the bar does not clear it, so reopening
// searches at once. Without a document the action is reported as not handled.
Effects ReaderState::open_find() {
  Effects e;
  if (!doc_) {
    e.handled = false;
    return e;
  }
  find_open_ = true;
  e.focus_find = true;
  recompute_find();
  visited_ = false;
  return to_first_match(e);
}

Effects ReaderState::close_find() {
  Effects e;
  if (!find_open_) return e;
  find_open_ = false;
  find_doc_.reset();
  // The index counted the find document's matches and means nothing for the highlight terms.
  current_.reset();
  e.focus_reader = true;
  return e;
}

Effects ReaderState::find_query_changed(std::string text) {
  find_text_ = std::move(text);
  Effects e;
  recompute_find();
  visited_ = false;
  return to_first_match(e);
}

// Steps through the matches and wraps at both ends. Of 5 matches, a step on from index 4 gives 5
// and wraps to 0; a step back from 0 gives -1 and wraps to 4.
Effects ReaderState::step_match(int delta) {
  Effects e;
  const std::size_t n = match_count();
  if (n == 0) {
    current_.reset();
    visited_ = true;
    return e;
  }
  long long next;
  if (current_ && *current_ < n) {
    next = static_cast<long long>(*current_);
    // The first step forward after a new search stays on the match that was already made current,
    // so that it is not skipped.
    if (!(delta == 1 && !visited_)) next += delta;
  } else {
    // Without a current match, going back starts at -1, which wraps to the last match; going
    // forward starts at the first.
    next = delta < 0 ? -1 : 0;
  }
  const long long m = static_cast<long long>(n);
  // The remainder of a negative number is negative or zero in C++, so n is added before the second
  // remainder.
  next = ((next % m) + m) % m;
  current_ = static_cast<std::size_t>(next);
  visited_ = true;
  return reveal_match(*current_, e);
}

// Tick k stands for the k-th paragraph with matches, and the first match owned by that paragraph
// becomes current. An index out of range changes nothing.
Effects ReaderState::go_to_tick(std::size_t k) {
  Effects e;
  const auto& doc = active();
  if (!doc || k >= doc->matched_paragraphs.size()) return e;
  const auto p = static_cast<std::int64_t>(doc->matched_paragraphs[k]);
  const auto& owners = doc->match_owner;
  auto it = std::find(owners.begin(), owners.end(), p);
  if (it == owners.end()) return e;
  current_ = static_cast<std::size_t>(it - owners.begin());
  visited_ = true;
  e.reveal_item = static_cast<std::size_t>(p + 1);
  return e;
}

Effects ReaderState::select_all() {
  Effects e;
  if (!doc_ || !doc_->transcript || doc_->transcript->paragraphs.empty()) {
    e.handled = false;
    return e;
  }
  e.focus_reader = true;
  e.clear_text_selection = true;
  all_selected_ = true;
  return e;
}

// Undoes one thing per call, in this order: the whole-transcript selection, a text selection, then
// the find bar. With none of them present the call reports itself as not handled.
Effects ReaderState::clear_selection(bool has_text_selection) {
  Effects e;
  if (all_selected_) {
    all_selected_ = false;
    e.clear_text_selection = true;
    return e;
  }
  if (has_text_selection) {
    e.clear_text_selection = true;
    return e;
  }
  // The find bar shows Esc as its way out wherever the focus is.
  if (find_open_) return close_find();
  e.handled = false;
  return e;
}

// Finds the current match's paragraph by halving, which needs matched_paragraphs in ascending
// order. A negative owner belongs to no paragraph and has no tick.
std::optional<std::size_t> ReaderState::current_tick() const {
  const auto& doc = active();
  if (!doc || !current_ || *current_ >= doc->match_owner.size()) return std::nullopt;
  const std::int64_t p = doc->match_owner[*current_];
  if (p < 0) return std::nullopt;
  const auto& ticks = doc->matched_paragraphs;
  auto it = std::lower_bound(ticks.begin(), ticks.end(), static_cast<std::size_t>(p));
  if (it == ticks.end() || *it != static_cast<std::size_t>(p)) return std::nullopt;
  return static_cast<std::size_t>(it - ticks.begin());
}

std::string ReaderState::find_count_text() const {
  const std::size_t n = match_count();
  if (n > 0 && current_) return fmt::format("{} of {}", *current_ + 1, n);
  if (n > 0) return fmt::format("{} matches", n);
  if (!blank(find_text_)) return "No matches";
  return {};
}

std::string ReaderState::header_count_text() const {
  const std::size_t n = match_count();
  if (find_open_ || n == 0) return {};
  return fmt::format("{} {}", n, n == 1 ? "match" : "matches");
}

// Separates prose paragraphs by an empty line and puts each bullet on its own line, with an empty
// line before the first if prose precedes it. tldr_marks relies on this order, prose before
// bullets.
std::string tldr_display_text(std::string_view tldr) {
  const TldrOutline outline = split_tldr(tldr);
  std::string out;
  for (const auto& p : outline.prose) {
    if (!out.empty()) out += "\n\n";
    out += p;
  }
  for (std::size_t i = 0; i < outline.bullets.size(); ++i) {
    if (!out.empty()) out += i == 0 ? "\n\n" : "\n";
    out += "\u2022 ";
    out += outline.bullets[i];
  }
  return out;
}

// Finds each block in `text` by its joined segments and gives match positions as byte offsets. The
// search resumes after the previous block, so repeated words land on their own copy: in "A cat",
// an empty line and a bullet "cat", the bullet's text is found at byte 11, not at byte 2 in the
// prose.
std::vector<TldrMark> tldr_marks(const std::string& text, const ReaderDocument* doc,
                                 std::optional<std::size_t> current) {
  std::vector<TldrMark> out;
  if (!doc) return out;
  std::size_t cursor = 0;
  auto walk = [&](const std::vector<std::vector<Segment>>& blocks) {
    for (const auto& block : blocks) {
      std::string joined;
      for (const auto& s : block) joined += s.text;
      if (joined.empty()) continue;
      const std::size_t p = text.find(joined, cursor);
      if (p == std::string::npos) continue;
      std::size_t offset = 0;
      for (const auto& s : block) {
        if (s.match_index) out.push_back({p + offset, s.text.size(), current && *current == *s.match_index});
        offset += s.text.size();
      }
      cursor = p + joined.size();
    }
  };
  walk(doc->tldr_prose_segments);
  walk(doc->tldr_bullet_segments);
  return out;
}

// Opens a path directly only if it leads to a regular file without execute permission whose type
// is audio or video. Other paths, missing files included, fall back to showing the parent folder
// if it exists. A default OpenPlan is the answer when nothing fits.
OpenPlan plan_open(const SourceTarget& target, const ContentType& content_type) {
  if (target.kind == TargetKind::Url) {
    if (is_link(target.value)) return {OpenKind::Link, target.value};
    return {};
  }
  if (target.kind != TargetKind::Path || target.value.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(target.value);
  // A link is judged by what it points at, and that is what gets opened.
  const fs::path real = fs::canonical(path, ec);
  const fs::file_status st = ec ? fs::file_status() : fs::status(real, ec);
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if (!ec && fs::is_regular_file(st) && (st.permissions() & exec) == fs::perms::none && content_type) {
    const std::string type = content_type(real.string());
    if (type.starts_with("audio/") || type.starts_with("video/")) return {OpenKind::File, real.string()};
  }
  // The folder is that of the path as given, not of the file a link points at.
  const fs::path folder = path.parent_path();
  if (!folder.empty() && fs::is_directory(folder, ec)) return {OpenKind::RevealFolder, folder.string()};
  return {};
}

// Writes to a temporary file beside the target and renames it over the target at the end, so a
// failure on the way leaves the old file as it was. Returns nothing on success and the system's
// error text otherwise. The temporary file has to be in the same folder because rename does not
// work across file systems.
std::optional<std::string> replace_file(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::string(std::strerror(errno));
  // The error number comes in by value, so the unlink cannot change what is reported.
  auto fail = [&](int err) -> std::optional<std::string> {
    ::unlink(tmpl.c_str());
    return std::string(std::strerror(err));
  };
  // The new file gets the old one's permissions, else the usual ones.
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is set to 0 and put straight back. A mask of
    // 022 gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved first, because close may overwrite it.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file for its owner alone, so the mode has to be set. The data is flushed
  // before the rename, so that the target's name does not come to stand for contents not yet
  // written out.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

bool can_generate_tldr(std::string_view tldr_model, const std::vector<ToolStatus>& tools) {
  return usable_provider(tldr_model, tools).has_value();
}

}  // namespace velmora::readerview
