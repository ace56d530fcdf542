// The engine's operations behind the protocol methods, in slot order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "golike/result.h"
#include "gui/records.h"
#include "settings/settings.h"

namespace gui {

// Purely abstract, so an implementation must supply each operation. Operations that can fail
// return a Result or Status; the others have no way to report an error. The numbers at the line
// ends follow the order of declaration, so a method inserted in the middle would shift all that
// come after it.
class Backend {
 public:
  // Lets an implementation be destroyed correctly through a Backend pointer.
  virtual ~Backend() = default;

  virtual settings::Settings settings() = 0;                                          // 1
  virtual golike::Result<settings::Settings> reloadSettings() = 0;                    // 2
  // Takes only a patch but hands back complete settings, so the caller need not merge the two
  // itself.
  virtual golike::Result<settings::Settings> updateSettings(const settings::Patch&) = 0;  // 3
  virtual std::vector<ToolStatus> tools() = 0;                                        // 4
  virtual std::vector<ModelInfo> models() = 0;                                        // 5
  // The settings come with the call, so the caller decides which ones apply to these inputs; one
  // call can yield several jobs.
  virtual golike::Result<std::vector<Job>> addInputs(const std::vector<std::string>& inputs,
                                                     const settings::Settings& s) = 0;  // 6
  virtual golike::Result<std::vector<Job>> addFromText(const std::string& text,
                                                       const settings::Settings& s) = 0;  // 7
  // Returned by value: the list does not follow later changes, so a caller has to ask again.
  virtual std::vector<Job> jobs() = 0;                                                // 8
  virtual golike::Status cancel(int64_t id) = 0;                                      // 9
  virtual golike::Status answerContext(int64_t id, bool allow) = 0;                   // 10
  virtual golike::Status retry(int64_t id, const std::string& tldr_model) = 0;        // 11
  virtual golike::Status remove(int64_t id) = 0;                                      // 12
  virtual golike::Status confirm(int64_t id) = 0;                                     // 13
  virtual void clearFinished() = 0;                                                   // 14
  virtual bool hasRunningJob() = 0;                                                   // 15
  // prepareQuit and resumeQueue both take an attempt number, which lets a resume be matched to the
  // quit attempt it belongs to.
  virtual bool prepareQuit(int64_t attempt) = 0;                                      // 16
  virtual void resumeQueue(int64_t attempt) = 0;                                      // 17
  virtual golike::Result<Job> generateTLDR(int64_t id, const settings::Settings& s) = 0;  // 18
  virtual golike::Result<LibraryPage> recent(int64_t offset) = 0;                     // 19
  // The caller supplies seq along with the query, so searches with the same text can still be told
  // apart.
  virtual golike::Result<SearchPage> search(const std::string& q, int64_t seq) = 0;   // 20
  virtual golike::Result<TranscriptView> transcript(int64_t id) = 0;                  // 21
  // The underscore is needed because `delete` is a C++ keyword.
  virtual golike::Status delete_(int64_t id) = 0;                                     // 22
  virtual golike::Status undo(int64_t id) = 0;                                        // 23
  virtual golike::Status purge(int64_t id) = 0;                                       // 24
  virtual golike::Result<SourceTarget> sourceTarget(int64_t id, int64_t at_seconds) = 0;  // 25
  virtual golike::Result<ExportView> exportText(int64_t id, const std::string& format,
                                                bool timestamps) = 0;                 // 26
  // The whole index with excerpts unless the slice says otherwise.
  virtual golike::Result<std::vector<SummaryView>> indexEntries(const library::IndexSlice& slice) = 0;  // 27
  virtual golike::Result<CategorizeResult> categorize(bool all, const std::string& model) = 0;  // 28
};

}  // namespace gui
