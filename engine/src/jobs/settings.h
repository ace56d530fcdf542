// What the pipeline and the summary step read of a job's settings, and the
// error helpers their steps share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/result.h"
#include "library/library.h"
#include "jobs/context_setting.h"
#include "jobs/hooks.h"
#include "filenames/filename.h"

namespace jobs {

// Creates the transcript file in the transcripts folder: a free name made
// from the title and the format ("txt" plain text, else Markdown), never
// ending in one of the reserved endings; gives the created file and path.
using OutPath = std::function<base::Result<filenames::CreatedFile>(const std::string& title, const std::string& format,
                                                                   const std::vector<std::string>& reserved)>;

struct JobSettings {
  // tldrContext as the summary reads it (automatic for anything unreadable).
  ContextSetting context;
  std::string model_path;  // empty for import and TLDR jobs
  std::string language;
  std::string file_format;  // "" no file, "txt" plain text, else Markdown
  std::string tldr_model;
  OutPath out_path;  // bound to the transcripts folder
  int64_t threads = 1;
  std::optional<library::Library> library;  // none: not stored
  bool timestamps = false;
  bool keep_audio = false;  // only with a file format
  bool tldr = false;
  bool has_file = false;
  bool library_errors_as_warnings = false;
};

// Whether the context has ended.
inline bool context_done(const base::Context& ctx) { return ctx.is_done(); }

// Waits until ctx ends (true) or the timeout passes (false); without a
// timeout until it ends.
inline bool wait_context(const base::Context& ctx, std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout) {
    while (!ctx.wait_done(std::chrono::hours(24))) {}
    return true;
  }
  return ctx.wait_done(*timeout);
}

// The error of a failed step: Canceled once the job's context has ended,
// else "{prefix}: {cause}" (the cause alone for an empty prefix).
inline base::Error stage_error(const base::Context& ctx, std::string_view prefix, base::Error err) {
  if (ctx.is_done()) return base::canceled_error();
  if (prefix.empty()) return err;
  return base::Error::wrap(std::string(prefix), std::move(err));
}

// A failed library step: Canceled once the job's context has ended; a note
// "library: {}" and no error when library errors are warnings; the Deleted
// error when the entry is gone; else "library: {cause}".
inline std::optional<base::Error> library_step_error(const JobSettings& js, const base::Context& ctx,
                                                     const JobHooks& hooks, base::Error err) {
  if (ctx.is_done()) return base::canceled_error();
  if (js.library_errors_as_warnings) {
    if (hooks.add_detail) hooks.add_detail("library: " + err.text());
    return std::nullopt;
  }
  if (err.is(library::kind_not_found) || err.is(library::kind_deleted)) { return library::deleted_error(); }
  return base::Error::wrap("library", std::move(err));
}

}  // namespace jobs
