// The engine's operations behind the protocol methods, in slot order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "server/records.h"
#include "settings/settings.h"

namespace server {

// Seam between the protocol and the engine: `dispatch` calls one method per request. The return
// type decides how failure travels. A failed Result or Status becomes an error outcome, a
// successful Status becomes an empty reply, and methods with plain return types have no way to
// report an error.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual settings::Settings settings() = 0;                                            // 1
  virtual base::Result<settings::Settings> reloadSettings() = 0;                        // 2
  virtual base::Result<settings::Settings> updateSettings(const settings::Patch&) = 0;  // 3
  virtual std::vector<ToolStatus> tools() = 0;                                          // 4
  virtual std::vector<ModelInfo> models() = 0;                                          // 5
  // The settings come with the request. EngineBackend validates them before a job is queued and
  // does not save them as the current ones.
  virtual base::Result<std::vector<Job>> addInputs(const std::vector<std::string>& inputs,
                                                   const settings::Settings& s) = 0;  // 6
  virtual base::Result<std::vector<Job>> addFromText(const std::string& text,
                                                     const settings::Settings& s) = 0;  // 7
  virtual std::vector<Job> jobs() = 0;                                                  // 8
  virtual base::Status cancel(int64_t id) = 0;                                          // 9
  virtual base::Status answerContext(int64_t id, bool allow) = 0;                       // 10
  virtual base::Status retry(int64_t id, const std::string& tldr_model) = 0;            // 11
  virtual base::Status remove(int64_t id) = 0;                                          // 12
  virtual base::Status confirm(int64_t id) = 0;                                         // 13
  virtual void clearFinished() = 0;                                                     // 14
  virtual bool hasRunningJob() = 0;                                                     // 15
  // `dispatch` refuses an attempt below 1 for this call and for resumeQueue, so implementations
  // reached that way see numbers from 1 up.
  virtual bool prepareQuit(int64_t attempt) = 0;                                        // 16
  virtual void resumeQueue(int64_t attempt) = 0;                                        // 17
  virtual base::Result<Job> generateTLDR(int64_t id, const settings::Settings& s) = 0;  // 18
  virtual base::Result<LibraryPage> recent(int64_t offset) = 0;                         // 19
  // seq orders the searches: EngineBackend refuses a number lower than the latest one it accepted,
  // and cancels the earlier search when it accepts a new one.
  virtual base::Result<SearchPage> search(const std::string& q, int64_t seq) = 0;       // 20
  virtual base::Result<TranscriptView> transcript(int64_t id) = 0;                      // 21
  // The trailing underscore is there because `delete` is a C++ keyword; the protocol name is plain
  // "delete".
  virtual base::Status delete_(int64_t id) = 0;                                         // 22
  virtual base::Status undo(int64_t id) = 0;                                            // 23
  virtual base::Status purge(int64_t id) = 0;                                           // 24
  // at_seconds matters for YouTube sources only; other links and local paths come back without a
  // time.
  virtual base::Result<SourceTarget> sourceTarget(int64_t id, int64_t at_seconds) = 0;  // 25
  virtual base::Result<ExportView> exportText(int64_t id, const std::string& format,
                                              bool timestamps) = 0;  // 26
  // The whole index with excerpts unless the slice says otherwise.
  virtual base::Result<std::vector<SummaryView>> indexEntries(const library::IndexSlice& slice) = 0;  // 27
  virtual base::Result<CategorizeResult> categorize(bool all, const std::string& model) = 0;          // 28
};

}  // namespace server
