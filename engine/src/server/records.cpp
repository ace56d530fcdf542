/*
 * Turns the server's result structs into JSON by streaming keys and values into a Writer. Overload
 * resolution drives the nesting: a page writes its own counts, then hands its vector to the list
 * template, which calls back into the overload for the element type. Index rows and search hits
 * share one helper, so their common fields stay the same. Jobs and settings are left to the
 * encoders of their own modules. The order of the calls is the order of the keys on the wire.
 * Nothing here reports an error; encode_record asks the writer for it once the whole record is
 * written.
 */
#include "server/records.h"

#include <chrono>

#include "base/timefmt.h"
#include "summary/providers.h"

namespace server {

// The range check comes before the cast, so a negative index or one at or past provider_count
// gives an empty name and does not reach provider_word.
std::string provider_wire_name(int provider_index) {
  if (provider_index < 0 || provider_index >= summary::provider_count) return "";
  return std::string(summary::provider_word(static_cast<summary::Provider>(provider_index)));
}

std::string transcribed_text(const std::optional<library::DateTime>& t) {
  if (!t) return "";
  // floor rounds towards minus infinity, so a time before 1970 falls to the second it lies in:
  // -0.25 s becomes -1, where a plain duration cast would give 0. The instant goes on unshifted,
  // with its offset beside it.
  auto secs = std::chrono::floor<std::chrono::seconds>(t->instant).time_since_epoch().count();
  return base::format_rfc3339(secs, t->offset_seconds);
}

namespace {
// Seconds of a stored duration, straight from its milliseconds: the stored
// range is far wider than a nanosecond count's.
double seconds_of(library::Duration d) {
  // Both operators truncate towards zero, so the two parts have the same sign and add up: 12500
  // gives 12 + 0.5 = 12.5, and -1500 gives -1 - 0.5 = -1.5.
  const int64_t ms = d.count();
  return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0;
}

// Writes into an object the caller has opened and leaves it open, so that a hit can add its own
// keys after the shared ones.
void write_entry_fields(Writer& w, const IndexEntry& r) {
  w.key("id").integer(r.id);
  w.key("title").string(r.title);
  w.key("channel").string(r.channel);
  w.key("language").string(r.language);
  w.key("source").string(r.source);
  w.key("sourceKind").string(r.sourceKind);
  w.key("durationS").float64(seconds_of(r.duration));
  w.key("transcribed").string(transcribed_text(r.transcribed));
  w.key("hasTldr").boolean(r.hasTldr);
  w.key("category").string(r.category);
}
}  // namespace

void write_record(Writer& w, const Hello& r) {
  w.begin_object();
  w.key("protocol").integer(r.protocol);
  w.key("version").string(r.version);
  w.end_object();
}

void write_record(Writer& w, const QuitCheck& r) {
  w.begin_object();
  w.key("running").boolean(r.running);
  w.end_object();
}

void write_record(Writer& w, const ToolStatus& r) {
  w.begin_object();
  w.key("name").string(r.name);
  w.key("found").boolean(r.found);
  w.key("path").string(r.path);
  w.key("hint").string(r.hint);
  w.end_object();
}

void write_record(Writer& w, const ModelInfo& r) {
  w.begin_object();
  w.key("alias").string(r.alias);
  w.key("sizeMB").integer(r.sizeMB);
  w.key("speed").integer(r.speed);
  w.key("accuracy").integer(r.accuracy);
  w.key("downloaded").boolean(r.downloaded);
  w.end_object();
}

void write_record(Writer& w, const IndexEntry& r) {
  w.begin_object();
  write_entry_fields(w, r);
  w.end_object();
}

void write_record(Writer& w, const HitView& r) {
  w.begin_object();
  write_entry_fields(w, r.entry);
  w.key("snippet").string(r.snippet);
  w.key("matches").unsigned_integer(r.matches.size());
  w.end_object();
}

void write_record(Writer& w, const SummaryView& r) {
  w.begin_object();
  w.key("id").integer(r.id);
  w.key("title").string(r.title);
  w.key("channel").string(r.channel);
  w.key("tldr").string(r.tldr);
  w.key("excerpt").string(r.excerpt);
  // Already text in this record, unlike in an index row, so it goes out without formatting.
  w.key("transcribed").string(r.transcribed);
  w.end_object();
}

void write_record(Writer& w, const LibraryPage& r) {
  w.begin_object();
  w.key("total").unsigned_integer(r.total);
  // The key stands alone here because the list call on the next line supplies its value; an empty
  // vector still gives [].
  w.key("items");
  write_record(w, r.items);
  w.end_object();
}

void write_record(Writer& w, const TermView& r) {
  w.begin_object();
  w.key("text").string(r.text);
  w.key("exact").boolean(r.exact);
  w.end_object();
}

void write_record(Writer& w, const SearchPage& r) {
  w.begin_object();
  w.key("total").unsigned_integer(r.total);
  w.key("matched").unsigned_integer(r.matched);
  w.key("terms");
  write_record(w, r.terms);
  w.key("hits");
  write_record(w, r.hits);
  w.end_object();
}

void write_record(Writer& w, const library::LibraryParagraph& r) {
  w.begin_object();
  w.key("startS").float64(seconds_of(r.start));
  w.key("text").string(r.text);
  w.end_object();
}

// The fields of the transcript and the flag of the view around it go into one flat object, so a
// client sees no nesting.
void write_record(Writer& w, const TranscriptView& v) {
  const library::LibraryTranscript& r = v.transcript;
  w.begin_object();
  w.key("id").integer(r.id);
  w.key("title").string(r.title);
  w.key("source").string(r.source);
  w.key("sourceKind").string(r.sourceKind);
  w.key("channel").string(r.channel);
  w.key("uploaded").string(r.uploaded);
  w.key("durationS").float64(seconds_of(r.duration));
  w.key("language").string(r.language);
  w.key("model").string(r.model);
  w.key("transcribed").string(transcribed_text(r.transcribed));
  w.key("filePath").string(r.filePath);
  w.key("timed").boolean(r.timed);
  w.key("paragraphs");
  write_record(w, r.paragraphs);
  w.key("tldr").string(r.tldr);
  w.key("tldrModel").string(r.tldrModel);
  w.key("youTube").boolean(v.youTube);
  w.end_object();
}

void write_record(Writer& w, const SourceTarget& r) {
  w.begin_object();
  w.key("kind").string(r.kind);
  w.key("value").string(r.value);
  w.end_object();
}

void write_record(Writer& w, const ExportView& r) {
  w.begin_object();
  w.key("filename").string(r.filename);
  w.key("content").string(r.content);
  w.end_object();
}

void write_record(Writer& w, const CategorizeResult& r) {
  w.begin_object();
  w.key("categorized").unsigned_integer(r.categorized);
  w.key("categories");
  write_record(w, r.categories);
  w.end_object();
}

void write_record(Writer& w, const LocalProvider& r) {
  w.begin_object();
  w.key("provider").string(r.provider);
  w.key("models");
  write_record(w, r.models);
  w.key("detail").string(r.detail);
  w.end_object();
}

void write_record(Writer& w, const Job& r) { queue::write_job(w, r); }

// The settings arrive as finished JSON. Writing them with string() would quote and escape the
// whole object.
void write_record(Writer& w, const settings::Settings& r) { w.raw(settings::to_json(r)); }

// A string literal would choose this overload, because pointer to bool is a standard conversion
// and beats the one to std::string. Text has to be passed as a std::string.
void write_record(Writer& w, bool r) { w.boolean(r); }

void write_record(Writer& w, const std::string& r) { w.string(r); }

}  // namespace server
