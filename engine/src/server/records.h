// The result records of the protocol methods in their exact wire form: keys
// in a fixed order, every key always written, lists never null.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/encoder.h"
#include "base/result.h"
#include "library/library.h"
#include "queue/job.h"
#include "queue/queue.h"
#include "settings/settings.h"

namespace server {

using base::json::Writer;
using ToolStatus = queue::ToolStatus;
using Job = queue::Job;

struct Hello {
  int64_t protocol = 2;
  std::string version;
};

struct QuitCheck {
  bool running = false;
};

struct ModelInfo {
  std::string alias;
  int64_t sizeMB = 0;
  int64_t speed = 0;
  int64_t accuracy = 0;
  bool downloaded = false;
};

// The library's own rows, written in their wire form: durations in
// seconds, times as RFC 3339 text, a hit's matches as a count.
using IndexEntry = library::LibraryEntry;
using HitView = library::HitView;
using TermView = library::TermView;

struct SummaryView {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string tldr;
  std::string excerpt;
  std::string transcribed;
};

struct LibraryPage {
  uint64_t total = 0;
  std::vector<IndexEntry> items;
};

struct SearchPage {
  uint64_t total = 0;
  uint64_t matched = 0;
  std::vector<TermView> terms;
  std::vector<HitView> hits;
};

// A stored transcript as the reader gets it, with whether its source is a
// YouTube link.
struct TranscriptView {
  library::LibraryTranscript transcript;
  bool youTube = false;
};

struct SourceTarget {
  std::string kind;  // "url" or "path"
  std::string value;
};

struct ExportView {
  std::string filename;
  std::string content;
};

struct CategorizeResult {
  uint64_t categorized = 0;
  std::vector<std::string> categories;
};

struct LocalProvider {
  std::string provider;  // wire name
  std::vector<std::string> models;
  std::string detail;
};

// Provider wire names by the provider order: "claude" ... "llamacpp".
std::string provider_wire_name(int provider_index);

// RFC 3339 with whole seconds in the stored offset ("Z" for zero); empty
// for no time.
std::string transcribed_text(const std::optional<library::DateTime>& t);

void write_record(Writer& w, const Hello& r);
void write_record(Writer& w, const QuitCheck& r);
void write_record(Writer& w, const ToolStatus& r);
void write_record(Writer& w, const ModelInfo& r);
void write_record(Writer& w, const IndexEntry& r);
void write_record(Writer& w, const HitView& r);
void write_record(Writer& w, const SummaryView& r);
void write_record(Writer& w, const LibraryPage& r);
void write_record(Writer& w, const TermView& r);
void write_record(Writer& w, const SearchPage& r);
void write_record(Writer& w, const library::LibraryParagraph& r);
void write_record(Writer& w, const TranscriptView& r);
void write_record(Writer& w, const SourceTarget& r);
void write_record(Writer& w, const ExportView& r);
void write_record(Writer& w, const CategorizeResult& r);
void write_record(Writer& w, const LocalProvider& r);
void write_record(Writer& w, const Job& r);
void write_record(Writer& w, const settings::Settings& r);
void write_record(Writer& w, bool r);
void write_record(Writer& w, const std::string& r);

template <class T>
void write_record(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_record(w, item);
  w.end_array();
}

// The encoded JSON of a record, or the writer's error (a non-finite number).
template <class T>
base::Result<std::string> encode_record(const T& r) {
  std::string out;
  Writer w(out);
  write_record(w, r);
  if (!w.ok()) return w.status().error();
  return out;
}

// The boxed answer of one method: owns its record and encodes it once.
class Reply {
 public:
  // The reply of an operation without result: null.
  Reply() : encode_([] { return base::Result<std::string>(std::string("null")); }) {}

  template <class T>
  static Reply of(T value) {
    Reply r;
    auto held = std::make_shared<T>(std::move(value));
    r.encode_ = [held] { return encode_record(*held); };
    return r;
  }

  base::Result<std::string> encode() const { return encode_(); }

 private:
  std::function<base::Result<std::string>()> encode_;
};

}  // namespace server
