// One request function per engine method that takes parameters. Each builds
// the parameter object with its keys in the engine's order, writes the
// request at once (so requests reach the engine in call order, whenever
// their replies are awaited) and returns the typed reply. A function never
// fails by itself: a stopped client, a refused write, the engine's error and
// an unreadable result all come out of the reply.
//
// Methods without parameters (hello, settings, tools, models,
// reloadSettings, clearFinished, jobs, hasRunningJob) are sent through
// Client::call and awaited with await_reply, await_list or await_hello;
// indexEntries without parameters (the whole index with excerpts) too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "client/replies.h"
#include "protocol/records.h"

namespace velmora::engine {

Reply<std::vector<Job>> add_inputs(Client& client, const std::vector<std::string>& inputs, const Settings& settings);
Reply<std::vector<Job>> add_from_text(Client& client, std::string_view text, const Settings& settings);
Reply<Job> generate_tldr(Client& client, int64_t id, const Settings& settings);
Reply<CategorizeResult> categorize(Client& client, bool all, std::string_view model);
// A retry that also names the summary model, and the short form.
Reply<Unit> retry(Client& client, int64_t id, std::string_view tldr_model);
Reply<Unit> retry(Client& client, int64_t id);
Reply<TranscriptView> transcript(Client& client, int64_t id);
Reply<ExportView> export_text(Client& client, int64_t id, std::string_view format, bool timestamps);
Reply<SourceTarget> source_target(Client& client, int64_t id, int64_t at_seconds);
Reply<Unit> answer_context(Client& client, int64_t id, bool allow);
// true while a job is running.
Reply<bool> prepare_quit(Client& client, int64_t attempt);
Reply<Unit> resume_queue(Client& client, int64_t attempt);
Reply<std::vector<LocalProvider>> local_providers(Client& client, bool start_lm_studio);
// Only the patch's present fields are sent; the answer is the whole
// settings the engine now holds.
Reply<Settings> update_settings(Client& client, const Patch& patch);
Reply<LibraryPage> recent(Client& client, int64_t offset);
Reply<SearchPage> search(Client& client, std::string_view q, int64_t seq);
// One slice of the transcript index, newest first: at most `limit` entries
// after skipping `offset`. Brief entries carry id, title, channel and
// transcribed only (tldr and excerpt empty), which keeps a slice small.
Reply<std::vector<IndexEntry>> index_entries(Client& client, int64_t offset, int64_t limit, bool brief);
Reply<Unit> undo(Client& client, int64_t id);
Reply<Unit> purge(Client& client, int64_t id);
Reply<Unit> cancel(Client& client, int64_t id);
// The method "delete" (a transcript to the trash).
Reply<Unit> delete_transcript(Client& client, int64_t id);
Reply<Unit> remove(Client& client, int64_t id);
Reply<Unit> confirm(Client& client, int64_t id);

}  // namespace velmora::engine
