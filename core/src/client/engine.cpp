/*
 * Turns typed calls into engine requests: each function fills a JSON parameter object, passes it
 * to Client::call and hands the outcome, good or bad, straight to an await helper that makes the
 * typed Reply. The helper has to fit the shape of the engine's result, a list or a single record.
 * Arguments are not checked here, so a bad id or offset goes out as given. The method and key
 * strings are the wire names, and a misspelt one still compiles.
 */
#include "client/engine.h"
#include "protocol/records_json.h"

namespace velmora::engine {
namespace {

// Functions that need more than the id add their keys to this object, which keeps `id` first. For
// id 5 alone the parameters are {"id":5}.
Json id_params(int64_t id) {
  Json p = Json::object();
  p["id"] = id;
  return p;
}

}  // namespace

Reply<std::vector<Job>> add_inputs(Client& client, const std::vector<std::string>& inputs, const Settings& settings) {
  Json p = Json::object();
  // Made an array from the start, so that empty `inputs` go out as [] and not as null.
  Json list = Json::array();
  for (const auto& input : inputs) list.push_back(input);
  p["inputs"] = std::move(list);
  p["settings"] = write_settings(settings);
  return await_list<Job>(client.call("addInputs", p));
}

Reply<std::vector<Job>> add_from_text(Client& client, std::string_view text, const Settings& settings) {
  Json p = Json::object();
  p["text"] = std::string(text);
  p["settings"] = write_settings(settings);
  return await_list<Job>(client.call("addFromText", p));
}

// The settings are written into the request during the call, so a change made to them afterwards
// does not affect this summary.
Reply<Job> generate_tldr(Client& client, int64_t id, const Settings& settings) {
  Json p = id_params(id);
  p["settings"] = write_settings(settings);
  return await_reply<Job>(client.call("generateTLDR", p));
}

Reply<CategorizeResult> categorize(Client& client, bool all, std::string_view model) {
  Json p = Json::object();
  p["all"] = all;
  p["model"] = std::string(model);
  return await_reply<CategorizeResult>(client.call("categorize", p));
}

// An empty model is still sent, as "tldrModel":"". Only the short form leaves the key out.
Reply<Unit> retry(Client& client, int64_t id, std::string_view tldr_model) {
  Json p = id_params(id);
  p["tldrModel"] = std::string(tldr_model);
  return await_reply<Unit>(client.call("retry", p));
}

Reply<Unit> retry(Client& client, int64_t id) { return await_reply<Unit>(client.call("retry", id_params(id))); }

Reply<TranscriptView> transcript(Client& client, int64_t id) {
  return await_reply<TranscriptView>(client.call("transcript", id_params(id)));
}

Reply<ExportView> export_text(Client& client, int64_t id, std::string_view format, bool timestamps) {
  Json p = id_params(id);
  p["format"] = std::string(format);
  p["timestamps"] = timestamps;
  return await_reply<ExportView>(client.call("exportText", p));
}

Reply<SourceTarget> source_target(Client& client, int64_t id, int64_t at_seconds) {
  Json p = id_params(id);
  p["atSeconds"] = at_seconds;
  return await_reply<SourceTarget>(client.call("sourceTarget", p));
}

Reply<Unit> answer_context(Client& client, int64_t id, bool allow) {
  Json p = id_params(id);
  p["allow"] = allow;
  return await_reply<Unit>(client.call("answerContext", p));
}

Reply<bool> prepare_quit(Client& client, int64_t attempt) {
  Json p = Json::object();
  p["attempt"] = attempt;
  // The yes or no is read by a helper of its own, not by await_reply as for the other single
  // results.
  return await_quit_check(client.call("prepareQuit", p));
}

// Nothing here ties `attempt` to an earlier prepare_quit, so the caller must keep the number and
// pass the right one.
Reply<Unit> resume_queue(Client& client, int64_t attempt) {
  Json p = Json::object();
  p["attempt"] = attempt;
  return await_reply<Unit>(client.call("resumeQueue", p));
}

Reply<std::vector<LocalProvider>> local_providers(Client& client, bool start_lm_studio) {
  Json p = Json::object();
  p["startLmStudio"] = start_lm_studio;
  return await_list<LocalProvider>(client.call("localProviders", p));
}

Reply<Settings> update_settings(Client& client, const Patch& patch) {
  Json p = Json::object();
  p["patch"] = write_patch(patch);
  return await_reply<Settings>(client.call("updateSettings", p));
}

// No page size is sent, so how many entries come back is up to the engine.
Reply<LibraryPage> recent(Client& client, int64_t offset) {
  Json p = Json::object();
  p["offset"] = offset;
  return await_reply<LibraryPage>(client.call("recent", p));
}

// With offset 200 and limit 100 the slice holds at most the 201st to the 300th entry.
Reply<std::vector<IndexEntry>> index_entries(Client& client, int64_t offset, int64_t limit, bool brief) {
  Json p = Json::object();
  p["offset"] = offset;
  p["limit"] = limit;
  p["brief"] = brief;
  return await_list<IndexEntry>(client.call("indexEntries", p));
}

// Replies to older searches are not dropped here; a caller with several under way must tell them
// apart itself.
Reply<SearchPage> search(Client& client, std::string_view q, int64_t seq) {
  Json p = Json::object();
  p["q"] = std::string(q);
  p["seq"] = seq;
  return await_reply<SearchPage>(client.call("search", p));
}

Reply<Unit> undo(Client& client, int64_t id) { return await_reply<Unit>(client.call("undo", id_params(id))); }

Reply<Unit> purge(Client& client, int64_t id) { return await_reply<Unit>(client.call("purge", id_params(id))); }

Reply<Unit> cancel(Client& client, int64_t id) { return await_reply<Unit>(client.call("cancel", id_params(id))); }

// `delete` is a C++ keyword, so the function cannot carry the wire name.
Reply<Unit> delete_transcript(Client& client, int64_t id) {
  return await_reply<Unit>(client.call("delete", id_params(id)));
}

// Sends a method separate from "delete" and "purge"; the three take the same parameters, so only
// the string tells them apart.
Reply<Unit> remove(Client& client, int64_t id) { return await_reply<Unit>(client.call("remove", id_params(id))); }

Reply<Unit> confirm(Client& client, int64_t id) { return await_reply<Unit>(client.call("confirm", id_params(id))); }

}  // namespace velmora::engine
