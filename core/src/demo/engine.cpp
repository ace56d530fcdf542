/*
 * Answers JSON request lines from an in-memory state and sends responses and events back through a
 * callback. A line is parsed and dispatched under the mutex, and one long function picks the
 * branch for the method name. Errors inside that function are thrown and become error replies in
 * the dispatcher. Events and responses share one outbox in the state, which is emptied after the
 * lock is released. Ticks advance the simulation and deliver lines the same way.
 */
#include "demo/engine.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "demo/data.h"
#include "demo/search.h"
#include "demo/sim.h"
#include "protocol/records_json.h"
#include "text/links.h"
#include "text/lists.h"
#include "text/unicode.h"

namespace velmora::demo {

namespace {

constexpr std::size_t recent_page_size = 50;
// Counted in bytes, not characters.
constexpr std::size_t excerpt_limit = 4000;
// A title whose slug comes out empty still gets a visible file name.
constexpr std::string_view fallback_stem = "transcript";

// Thrown by the helpers below and caught in demo_dispatch, which turns it into the error of the
// reply. Code that throws it must therefore run inside a dispatch.
struct Fail {
  ErrorCode code;
  std::string message;
};

// Being noreturn lets callers use a pointer right after the check that failed on null, and lets
// run end without a return.
[[noreturn]] void fail(ErrorCode code, std::string message) { throw Fail{code, std::move(message)}; }
[[noreturn]] void not_found() { fail(ErrorCode::NotFound, "transcript not found"); }

// Parameters: absent or null takes the default; a present value of the
// wrong kind fails the request before anything changes.
const Json* param(const Json& params, const char* name) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(name);
  if (it == params.end() || it->is_null()) return nullptr;
  return &*it;
}

// `read` returns a result that holds either a value or an error text. The error goes into the
// message together with the parameter name, so the client can tell which field was wrong.
template <class T, class Read>
T read_param(const Json& params, const char* name, T fallback, Read read) {
  const Json* v = param(params, name);
  if (!v) return fallback;
  auto r = read(*v);
  if (!r.ok()) fail(ErrorCode::Invalid, fmt::format("bad {}: {}", name, r.error()));
  return std::move(r).value();
}

int64_t param_i64(const Json& p, const char* name) { return read_param<int64_t>(p, name, 0, read_i64); }
bool param_bool(const Json& p, const char* name) { return read_param<bool>(p, name, false, read_flag); }
std::string param_string(const Json& p, const char* name) { return read_param<std::string>(p, name, {}, read_text); }
// Absent settings mean a default Settings, not the ones stored in the state.
Settings param_settings(const Json& p) { return read_param<Settings>(p, "settings", {}, read_settings); }
Patch param_patch(const Json& p) { return read_param<Patch>(p, "patch", {}, read_patch); }
std::vector<std::string> param_inputs(const Json& p) {
  return read_param<std::vector<std::string>>(p, "inputs", {}, read_text_list);
}

// An absent attempt reads as 0 and is refused here, which makes this parameter required.
int64_t param_attempt(const Json& p) {
  int64_t attempt = param_i64(p, "attempt");
  if (attempt < 1) fail(ErrorCode::Invalid, "attempt must be 1 or more");
  return attempt;
}

// Also finds items marked as deleted, which delete and undo rely on. The pointer goes stale once
// the library vector is resized or erased from.
DemoItem* find_item(DemoState& state, int64_t id) {
  for (auto& item : state.library) {
    if (item.view.id == id) return &item;
  }
  return nullptr;
}

// For requests that must not see deleted items: such an item gives the same error as an unknown
// id.
DemoItem& live_item(DemoState& state, int64_t id) {
  DemoItem* item = find_item(state, id);
  if (!item || item->deleted) not_found();
  return *item;
}

bool is_finished(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

// Works on a copy and returns it only when every check has passed, so a refused patch leaves the
// stored settings alone. The checks look at the merged result, not just the patch: clearing the
// folder while "md" is still stored as the format fails.
Settings apply_patch(const DemoState& state, const Patch& patch) {
  Settings s = state.settings;
  // A field that is absent keeps its value, while one that is present but empty overwrites it.
  // That is how a patch can clear the folder.
  if (patch.model) s.model = *patch.model;
  if (patch.language) s.language = *patch.language;
  if (patch.tldr) s.tldr = *patch.tldr;
  if (patch.tldrModel) s.tldrModel = *patch.tldrModel;
  if (patch.groupingModel) s.groupingModel = *patch.groupingModel;
  if (patch.tldrContext) s.tldrContext = *patch.tldrContext;
  if (patch.fileFormat) s.fileFormat = *patch.fileFormat;
  if (patch.folder) s.folder = *patch.folder;
  if (patch.fileTimestamps) s.fileTimestamps = *patch.fileTimestamps;
  if (patch.keepAudio) s.keepAudio = *patch.keepAudio;

  bool known =
      std::any_of(state.models.begin(), state.models.end(), [&](const ModelInfo& m) { return m.alias == s.model; });
  if (!known) fail(ErrorCode::Invalid, fmt::format("unknown model {}", s.model));
  if (!s.fileFormat.empty()) {
    if (s.fileFormat != "md" && s.fileFormat != "txt") {
      fail(ErrorCode::Invalid, fmt::format("unknown file format {}", s.fileFormat));
    }
    if (s.folder.empty()) fail(ErrorCode::Invalid, "a file format needs a transcripts folder");
  }
  // Applies to any folder that is set, even while no file format is chosen.
  if (!s.folder.empty() && s.folder.front() != '/') {
    fail(ErrorCode::Invalid, "the transcripts folder must be an absolute path");
  }
  return s;
}

Json answer_jobs(DemoState& state, const std::vector<std::string>& inputs, const Settings& settings) {
  Json out = Json::array();
  for (const auto& input : inputs) {
    // An input for which add_input returns no job is left out, so the answer can be shorter than
    // the input list and must not be matched to it by position.
    if (auto job = add_input(state, input, settings)) out.push_back(write_job(*job));
  }
  return out;
}

std::string clock_text(double startS) {
  // Rounds half up and treats negative times as 0, so 59.5 becomes 60 and prints as 1:00.
  auto total = static_cast<int64_t>(std::max(0.0, std::floor(startS + 0.5)));
  // For 3725 seconds this gives 1, 2 and 5, printed as 1:02:05. Without an hour the minutes are
  // not padded, so 65 seconds print as 1:05.
  int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h == 0) return fmt::format("{}:{:02}", m, s);
  return fmt::format("{}:{:02}:{:02}", h, m, s);
}

ExportView export_text(const DemoItem& item, bool md, bool timestamps) {
  const auto& v = item.view;
  std::string text = md ? fmt::format("# {}\n\n", v.title) : fmt::format("{}\n\n", v.title);
  std::string source_line;
  // The separator is added only between two parts that both exist, so a lone channel or source
  // stands without a dot.
  for (const auto* part : {&v.channel, &v.source}) {
    if (part->empty()) continue;
    if (!source_line.empty()) source_line += " · ";
    source_line += *part;
  }
  text += source_line + "\n\n";
  if (!v.tldr.empty()) text += fmt::format("{}{}\n\n", md ? "## TLDR\n\n" : "", v.tldr);
  if (md) text += "## Transcript\n\n";
  for (const auto& p : v.paragraphs) {
    // Asking for timestamps is not enough; the transcript must be timed, or its start times are
    // not shown.
    if (timestamps && v.timed) {
      std::string at = clock_text(p.startS);
      text += md ? fmt::format("**[{}]** {}\n\n", at, p.text) : fmt::format("[{}] {}\n\n", at, p.text);
    } else {
      text += p.text + "\n\n";
    }
  }
  // Every block ends in a blank line. Trimming the end and adding one newline makes the file
  // finish the same way whichever block came last. The view refers to `text`, so it has to be
  // copied before `text` changes.
  std::string_view trimmed = unicode::trim_end(text);
  ExportView out;
  out.content = std::string(trimmed) + "\n";
  std::string stem = slugify(v.title);
  if (stem.empty()) stem = fallback_stem;
  out.filename = fmt::format("{}.{}", stem, md ? "md" : "txt");
  return out;
}

std::string excerpt_of(const DemoItem& item) {
  std::string text;
  for (const auto& p : item.view.paragraphs) {
    if (!text.empty()) text += ' ';
    text += p.text;
    // Stops as soon as there is more than enough, so a long transcript is not joined in full for a
    // short excerpt.
    if (text.size() > excerpt_limit) break;
  }
  if (text.size() > excerpt_limit) {
    // Moves back over UTF-8 continuation bytes so that no character is split. If a two-byte
    // character fills bytes 3999 and 4000, the cut goes from 4000 to 3999 and the whole character
    // is dropped. Reading the byte at the limit is valid because the text is longer than that.
    std::size_t cut = excerpt_limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

struct Group {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

// Order decides: group_of takes the first group with a hit. Keywords must be written in lower
// case, because they are compared with a lower-cased title.
const std::vector<Group>& groups() {
  static const std::vector<Group> table = {
      {"Software", {"caching", "database", "postgres", "open-source"}},
      {"Team Meetings", {"retro", "guild", "offsite", "standup"}},
      {"Engineering", {"bridge", "sieť", "grid", "uhlia"}},
      {"Learning", {"učiť", "learn", "neuro"}},
      {"History", {"vojnami", "history", "prednáška"}},
  };
  return table;
}

// Keywords match anywhere in the title, even inside a longer word. "Postgres history" becomes
// "Software", since that group comes before "History".
std::string group_of(std::string_view title) {
  std::string low = unicode::to_lower(title);
  for (const auto& g : groups()) {
    for (auto k : g.keywords) {
      if (low.find(k) != std::string::npos) return std::string(g.name);
    }
  }
  return "Other";
}

// Returns the result of one method or throws Fail. Branches read their parameters and do their
// checks before they change the state, since a failure takes back only the queued events. Events
// go to the outbox of the state and are not sent from here.
Json run(DemoState& state, std::string_view method, const Json& p, Instant now) {
  if (method == "hello") return write_json(Hello{2, "demo"});
  if (method == "settings" || method == "reloadSettings") return write_settings(state.settings);
  if (method == "updateSettings") {
    Patch patch = param_patch(p);
    state.settings = apply_patch(state, patch);
    return write_settings(state.settings);
  }
  if (method == "tools") return write_json(state.tools);
  if (method == "models") return write_json(state.models);
  if (method == "localProviders") {
    return write_json(std::vector<LocalProvider>{{Provider::LmStudio, {"demo/local-model"}, "1 downloaded model"}});
  }
  if (method == "jobs") return write_json(state.jobs);
  if (method == "hasRunningJob") {
    return std::any_of(state.jobs.begin(), state.jobs.end(), [](const Job& j) { return j.state == JobState::Running; });
  }
  if (method == "addInputs") {
    auto inputs = param_inputs(p);
    Settings settings = param_settings(p);
    return answer_jobs(state, inputs, settings);
  }
  if (method == "addFromText") {
    std::string text = param_string(p, "text");
    Settings settings = param_settings(p);
    return answer_jobs(state, find_links(text), settings);
  }
  if (method == "confirm") {
    int64_t id = param_i64(p, "id");
    for (auto& job : state.jobs) {
      // Only a job waiting for confirmation is moved on. An unknown id or a job in another state
      // changes nothing, and the request still succeeds.
      if (job.id != id || job.state != JobState::Confirm) continue;
      job.state = JobState::Queued;
      job.existing.reset();
      demo_emit_job(state, job);
      break;
    }
    return nullptr;
  }
  if (method == "cancel") {
    cancel_job(state, param_i64(p, "id"), now);
    return nullptr;
  }
  if (method == "remove") {
    int64_t id = param_i64(p, "id");
    auto it = std::find_if(state.jobs.begin(), state.jobs.end(), [id](const Job& j) { return j.id == id; });
    // The two checks exist to give separate messages for a missing and a running job; both must
    // pass before the job is removed.
    if (it == state.jobs.end()) fail(ErrorCode::Internal, fmt::format("job {} not found", id));
    if (it->state == JobState::Running) fail(ErrorCode::Internal, fmt::format("job {} is running", id));
    remove_job(state, id);
    return nullptr;
  }
  if (method == "retry") {
    int64_t id = param_i64(p, "id");
    std::string model = param_string(p, "tldrModel");
    if (!retry_job(state, id, model)) fail(ErrorCode::Internal, fmt::format("job {} cannot be retried", id));
    return nullptr;
  }
  if (method == "clearFinished") {
    // The ids are gathered first so that state.jobs is not being walked while remove_job works on
    // it.
    std::vector<int64_t> ids;
    for (const auto& job : state.jobs) {
      if (is_finished(job.state)) ids.push_back(job.id);
    }
    for (auto id : ids) remove_job(state, id);
    return nullptr;
  }
  if (method == "resumeQueue") {
    int64_t attempt = param_attempt(p);
    // Attempts can arrive out of order, so only the highest one counts. The hold is released only
    // by an attempt at least as high as its own: with a hold at 6, resuming with 5 keeps it and 6
    // clears it.
    state.lastResumeAttempt = std::max(state.lastResumeAttempt, attempt);
    if (state.quitHold && attempt >= *state.quitHold) state.quitHold.reset();
    return nullptr;
  }
  if (method == "prepareQuit") {
    int64_t attempt = param_attempt(p);
    // A quit attempt that is not newer than the last resume is already outdated and sets no hold:
    // after a resume with 5, attempt 4 is ignored. A newer one can raise an existing hold but not
    // lower it.
    if (attempt > state.lastResumeAttempt) state.quitHold = std::max(attempt, state.quitHold.value_or(attempt));
    bool running =
        std::any_of(state.jobs.begin(), state.jobs.end(), [](const Job& j) { return j.state == JobState::Running; });
    Json out = Json::object();
    out["running"] = running;
    return out;
  }
  if (method == "recent") {
    int64_t offset = std::max<int64_t>(0, param_i64(p, "offset"));
    LibraryPage page;
    auto deleted = [](const DemoItem& i) { return i.deleted; };
    // Counts all live items, not just those on this page, so the client can tell whether more
    // follow.
    page.total =
        std::count_if(state.library.begin(), state.library.end(), [](const DemoItem& i) { return !i.deleted; });
    // The first call skips `offset` live items. The later ones pass 0 with the same position to
    // get the next live item, until the page is full or the library ends.
    auto pos = state.library.cbegin();
    auto next = nth_live_transcript(pos, state.library.cend(), static_cast<std::size_t>(offset), deleted);
    while (next && page.items.size() < recent_page_size) {
      page.items.push_back(index_entry_of(**next));
      next = nth_live_transcript(pos, state.library.cend(), 0, deleted);
    }
    return write_json(page);
  }
  if (method == "indexEntries") {
    // Without params the whole index with excerpts; else `limit` entries
    // (below 1: all) after `offset`, brief ones without tldr and excerpt.
    const int64_t offset = std::max<int64_t>(0, param_i64(p, "offset"));
    const int64_t limit = read_param<int64_t>(p, "limit", -1, read_i64);
    const bool brief = param_bool(p, "brief");
    std::vector<IndexEntry> out;
    int64_t skipped = 0;
    for (const auto& item : state.library) {
      if (item.deleted) continue;
      // Only live items use up the offset. With live items 1 to 6, offset 2 and limit 3 give 3, 4
      // and 5, however many deleted ones lie between them.
      if (skipped < offset) {
        ++skipped;
        continue;
      }
      if (limit >= 1 && static_cast<int64_t>(out.size()) >= limit) break;
      const auto& v = item.view;
      // The brief form also saves the work of joining paragraphs into an excerpt for every item.
      if (brief) {
        out.push_back(IndexEntry{v.id, v.title, v.channel, {}, {}, v.transcribed});
      } else {
        out.push_back(IndexEntry{v.id, v.title, v.channel, v.tldr, excerpt_of(item), v.transcribed});
      }
    }
    return write_json(out);
  }
  if (method == "transcript") return write_json(live_item(state, param_i64(p, "id")).view);
  if (method == "sourceTarget") {
    int64_t id = param_i64(p, "id");
    int64_t at = param_i64(p, "atSeconds");
    const auto& v = live_item(state, id).view;
    SourceTarget target;
    // A file opens by its path and a URL at the requested second, or as it stands when no
    // timestamped link can be made. Other kinds fall back to the saved transcript file, if there
    // is one.
    if (v.sourceKind == "file") {
      target = {TargetKind::Path, v.source};
    } else if (v.sourceKind == "url") {
      auto link = timestamped_link(v.source, static_cast<double>(at));
      target = {TargetKind::Url, link ? *link : v.source};
    } else if (!v.filePath.empty()) {
      target = {TargetKind::Path, v.filePath};
    } else {
      fail(ErrorCode::Internal, "this transcript has no source to open");
    }
    return write_json(target);
  }
  if (method == "exportText") {
    int64_t id = param_i64(p, "id");
    std::string format = param_string(p, "format");
    bool timestamps = param_bool(p, "timestamps");
    // Checked before the item is looked up, so a bad format is reported even for an unknown id. An
    // absent format reads as empty and is refused too.
    if (format != "md" && format != "txt") fail(ErrorCode::Invalid, fmt::format("unknown export format {}", format));
    return write_json(export_text(live_item(state, id), format == "md", timestamps));
  }
  if (method == "search") {
    std::string q = param_string(p, "q");
    int64_t seq = param_i64(p, "seq");
    auto outcome = demo_search(state, q, seq);
    // An outdated search is answered with an error instead of a page, so its result cannot be
    // taken for that of the newer query.
    if (outcome.stale) fail(ErrorCode::Stale, "a newer search has started");
    return write_json(outcome.page);
  }
  if (method == "categorize") {
    bool all = param_bool(p, "all");
    CategorizeResult result;
    for (auto& item : state.library) {
      // Without `all`, items that already have a category keep it, and the count covers only those
      // assigned in this call.
      if (item.deleted || (!all && !item.category.empty())) continue;
      item.category = group_of(item.view.title);
      ++result.categorized;
    }
    // The set removes duplicates and sorts the names. It covers every live item, so categories
    // from earlier calls are listed as well.
    std::set<std::string> names;
    for (const auto& item : state.library) {
      if (!item.deleted && !item.category.empty()) names.insert(item.category);
    }
    result.categories.assign(names.begin(), names.end());
    if (result.categorized > 0) demo_emit(state, "library:changed", nullptr);
    return write_json(result);
  }
  if (method == "generateTLDR") {
    int64_t id = param_i64(p, "id");
    Settings settings = param_settings(p);
    auto job = generate_tldr(state, id, settings);
    if (!job) not_found();
    return write_job(*job);
  }
  if (method == "delete") {
    int64_t id = param_i64(p, "id");
    // Items already marked as deleted are accepted, so a repeated delete still succeeds.
    DemoItem* item = find_item(state, id);
    if (!item) not_found();
    // The item is only marked and keeps its place in the library until a purge, which is what
    // makes undo possible.
    item->deleted = true;
    for (auto& job : state.jobs) {
      if (job.libraryId != id || !is_finished(job.state)) continue;
      // The link and the retry flag must be saved before the next two lines clear them. Jobs that
      // are not finished are skipped and keep their link.
      state.undoLog.push_back(UndoEntry{job.id, job.libraryId, job.retryTldr});
      job.libraryId = 0;
      job.retryTldr = false;
      demo_emit_job(state, job);
    }
    demo_emit(state, "library:changed", nullptr);
    return nullptr;
  }
  if (method == "undo") {
    int64_t id = param_i64(p, "id");
    DemoItem* item = find_item(state, id);
    if (!item) not_found();
    item->deleted = false;
    std::vector<UndoEntry> taken, kept;
    // Splits the log: entries of this item are used up by the undo, and those of other deleted
    // items stay in order for their own.
    for (auto& e : state.undoLog) (e.libraryId == id ? taken : kept).push_back(e);
    state.undoLog = std::move(kept);
    for (const auto& e : taken) {
      for (auto& job : state.jobs) {
        // A logged job that has since left the list matches nothing here and is skipped without an
        // error.
        if (job.id != e.jobId) continue;
        job.libraryId = e.libraryId;
        job.retryTldr = e.retryTldr;
        demo_emit_job(state, job);
        break;
      }
    }
    demo_emit(state, "library:changed", nullptr);
    return nullptr;
  }
  if (method == "purge") {
    int64_t id = param_i64(p, "id");
    auto it =
        std::find_if(state.library.begin(), state.library.end(), [id](const DemoItem& i) { return i.view.id == id; });
    // Only an item already marked as deleted can be purged. A live one gives the same error as an
    // unknown id, so nothing is lost without a delete first.
    if (it == state.library.end() || !it->deleted) not_found();
    state.library.erase(it);
    demo_emit(state, "library:changed", nullptr);
    return nullptr;
  }
  fail(ErrorCode::UnknownMethod, fmt::format("unknown method {}", method));
}

// A line carries either "error" or "result", never both. A method without an answer still sends
// "result" with null.
std::string response_line(int64_t id, const DemoReply& reply) {
  Json line = Json::object();
  line["id"] = id;
  if (reply.error) {
    line["error"] = write_json(*reply.error);
  } else {
    line["result"] = reply.result;
  }
  return dump_json(line);
}

}  // namespace

DemoReply demo_dispatch(DemoState& state, std::string_view method, const Json& params, Instant now) {
  // A failing request leaves no events behind: everything it queued goes.
  std::size_t queued = state.outbox.size();
  try {
    return DemoReply{run(state, method, params, now), std::nullopt};
  } catch (Fail& f) {
    // Cuts the outbox back to its length before the request, so lines queued earlier survive.
    // Other changes to the state are not taken back.
    state.outbox.resize(queued);
    return DemoReply{nullptr, EngineError{f.code, std::move(f.message)}};
  }
}

DemoEngine::DemoEngine(DemoState state, LineEmitter emit, NowFn now)
    : state_(std::move(state)), emit_(std::move(emit)), now_(std::move(now)) {}

// An empty clock function means the system clock; passing one lets the caller control the time the
// simulation sees.
Instant DemoEngine::now() const { return now_ ? now_() : std::chrono::system_clock::now(); }

// Every outcome, errors included, travels through the outbox and the emitter, so the return value
// is always empty.
std::optional<std::string> DemoEngine::send_line(std::string_view line) {
  auto parsed = parse_json(line);
  Json request = parsed.ok() ? std::move(parsed).value() : Json(nullptr);
  std::optional<int64_t> id;
  if (request.is_object()) {
    auto it = request.find("id");
    // Only a JSON integer counts as an id. The text "7" or the number 7.5 leaves it unset, and the
    // line is then answered as an invalid request with id 0.
    if (it != request.end() && it->is_number_integer()) {
      auto r = read_i64(*it);
      if (r.ok()) id = *r;
    }
  }
  // Points into `request`, which therefore must not change before the dispatch below.
  const Json* method = nullptr;
  if (id && request.is_object()) {
    auto it = request.find("method");
    if (it != request.end() && it->is_string()) method = &*it;
  }
  // Read before the lock is taken, so a clock function supplied by the caller does not run while
  // the mutex is held.
  Instant t = now();
  {
    std::lock_guard lock(mu_);
    if (method) {
      auto pit = request.find("params");
      Json params = pit == request.end() ? Json(nullptr) : *pit;
      auto reply = demo_dispatch(state_, method->get_ref<const std::string&>(), params, t);
      // Added after the dispatch, so events queued by the request reach the client before its
      // response.
      state_.outbox.push_back(response_line(*id, reply));
    } else {
      DemoReply reply{nullptr, EngineError{ErrorCode::Invalid, "the line is not a request"}};
      state_.outbox.push_back(response_line(id.value_or(0), reply));
    }
  }
  // flush locks the mutex itself, so the block above has to end first.
  flush();
  return std::nullopt;
}

void DemoEngine::tick() {
  Instant t = now();
  {
    std::lock_guard lock(mu_);
    demo_step(state_, t);
  }
  flush();
}

// Takes the waiting lines under the lock and emits them without it, so the emitter may call
// send_line or tick again without waiting for a mutex its own thread holds.
void DemoEngine::flush() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    lines.swap(state_.outbox);
  }
  // Without an emitter the lines are dropped, but the outbox has still been emptied and does not
  // grow.
  if (!emit_) return;
  for (const auto& line : lines) emit_(line);
}

}  // namespace velmora::demo
