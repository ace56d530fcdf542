/*
 * Exercises the local-model side of summaries, from pure size and memory arithmetic up to whole
 * summarize runs. HTTP tests talk to FakeServer instances on loopback ports, set up by a JSON
 * config whose queued chat replies are used in order, so the order of calls inside a test matters.
 * LM Studio tests replace the lms command with a small script that keeps its state in a file. The
 * fixtures share an Env, a list of status lines and a fake meminfo file, which together let a test
 * fix the memory, the server and the consent that plan_context sees. Assertions then look both at
 * the result and at the recorded requests or command lines, to show which calls were made or
 * avoided.
 */
#include "summary/local.h"

#include <gtest/gtest.h>

#include <thread>

#include "summary/local_internal.h"
#include "support.h"

namespace summary {
namespace {

using summary_test::Env;
using summary_test::FakeServer;
constexpr uint64_t GiB = 1073741824ULL;

// ---- Pure arithmetic ----

TEST(SummaryLocalPure, MemoryEstimateLines) {
  struct Case {
    std::string text;
    std::optional<uint64_t> bytes;
  };
  // The label may be indented, sit between other lines and end in a carriage return, but the
  // amount must be a positive finite number with MiB or GiB and nothing after it. 6.5 GiB gives
  // 6.5 * 1073741824 = 6979321856 bytes. A value too large for 64 bits saturates at UINT64_MAX
  // instead of being rejected.
  const std::vector<Case> cases = {
      {"Estimated Total Memory: 512 MiB", 536870912ULL},
      {"noise\r\n  Estimated Total Memory:   6.5 GiB  \r\nmore", 6979321856ULL},
      {"Estimated Total Memory: 1.5 GB", std::nullopt},
      {"Estimated Total Memory: 0 GiB", std::nullopt},
      {"Estimated Total Memory: -1 GiB", std::nullopt},
      {"Estimated Total Memory: inf GiB", std::nullopt},
      {"Estimated Total Memory: 2 GiB extra", std::nullopt},
      {"Estimated Total Memory: 1e30 GiB", UINT64_MAX},
      // Only the first such line counts.
      {"Estimated Total Memory: lots\nEstimated Total Memory: 1 GiB", std::nullopt},
      {"GPU: 1 GiB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_memory_estimate(c.text), c.bytes);
  }
}

// Spare memory is what the system reports as available less a 2 GiB margin: 6291456 kB is 6 GiB,
// so 4 GiB remain. The subtraction stops at zero, as the 1000 kB case shows; wrapping round would
// give a huge unsigned value. The fallback sum is 2 + 1 + 1 + 1 - 1 = 4 GiB, less the same margin.
TEST(SummaryLocalPure, SpareMemory) {
  EXPECT_EQ(spare_memory_from("MemTotal: 100 kB\nMemAvailable:    6291456 kB\n"), 4 * GiB);
  EXPECT_EQ(spare_memory_from("MemAvailable: 1000 kB\n"), 0u);
  // Without MemAvailable: free + buffers + cache + reclaimable - shared.
  EXPECT_EQ(spare_memory_from("MemFree: 2097152 kB\nBuffers: 1048576 kB\nCached: 1048576 kB\n"
                              "SReclaimable: 1048576 kB\nShmem: 1048576 kB\n"),
            2 * GiB);
  Env env;
  // Points the process-wide meminfo path at a temporary file, so spare_memory() gives a fixed
  // answer whatever machine runs the test.
  set_meminfo_path(velmora_test::write_file(env.temp().path("meminfo"), "MemAvailable: 4194304 kB\n"));
  EXPECT_EQ(spare_memory(), 2 * GiB);
}

TEST(SummaryLocalPure, ContextBucketAndSectionBytes) {
  // Builds a request whose text has a known mix of ASCII and two-byte characters: 768 of the
  // latter make 1536 bytes. The two kinds are weighed differently, an ASCII byte counting as half
  // a token and any other byte as a whole one.
  auto req = [](size_t ascii, size_t multibyte_chars, std::string title = "", std::string channel = "") {
    summary_request r{std::move(title), std::move(channel), "", std::string(ascii, 'a')};
    for (size_t i = 0; i < multibyte_chars; ++i) r.text += "\u00e9";
    return r;
  };
  // n = title + channel + bytes - ascii/2.
  struct Bucket {
    size_t ascii;
    uint64_t w;
  };
  // A bucket fits when the estimate n is at most w minus a reserve of a quarter of w, capped at
  // 4096. 3072 ASCII bytes give n = 1536 = 2048 - 512 and just fit 2048; 3074 give 1537 and move
  // up to 4096. At 65536 the cap applies: 122880 bytes give 61440 = 65536 - 4096, and two more
  // bytes need 131072.
  for (Bucket b : {Bucket{3072, 2048}, Bucket{3074, 4096}, Bucket{6144, 4096}, Bucket{6146, 8192}, Bucket{12288, 8192},
                   Bucket{24576, 16384}, Bucket{57344, 32768}, Bucket{122880, 65536}, Bucket{122882, 131072}}) {
    SCOPED_TRACE(b.ascii);
    EXPECT_EQ(context_bucket(req(b.ascii, 0)), b.w);
  }
  EXPECT_EQ(context_bucket(req(0, 768)), 2048u);       // 1536 bytes, no ASCII: 1536 tokens
  EXPECT_EQ(context_bucket(req(0, 768, "x")), 4096u);  // 1537

  struct Section {
    uint64_t budget;
    summary_request r;
    uint64_t bytes;
  };
  // The result is available * L / (L - A/2), where L is the text length in bytes, A its ASCII
  // bytes, and available is the budget less the reserve, title and channel. For a budget of 1000
  // the reserve is 250, leaving 750 tokens or 1500 ASCII bytes. Results below 1024 are raised to
  // 1024: a budget of 100 would give only 150, and the long title in the second row leaves nothing
  // at all.
  const std::vector<Section> sections = {
      {8192, req(100, 0), 12288},  // reserve 2048, available 6144, ASCII doubles
      {4096, req(100, 0, std::string(3000, 't'), std::string(500, 'c')), 1024},  // available 0
      {32768, req(100, 0), 2 * (32768 - 4096)},                                  // reserve capped at 4096
      {8192, req(0, 100), 6144},                                                 // no ASCII: bytes = available
      {8192, req(100, 50), 6144 * 200 / 150},                                    // L 200, A 100: divisor 150
      {1000, req(10, 0), 1500},
      {100, req(10, 0), 1024},
  };
  for (const auto& s : sections) {
    SCOPED_TRACE(s.budget);
    EXPECT_EQ(section_bytes(s.budget, s.r), s.bytes);
  }
}

TEST(SummaryLocalPure, CleanAnswer) {
  EXPECT_EQ(*clean_answer("  hi  "), "hi");
  // Everything up to the last show-cursor sequence is dropped, so both the progress text and the
  // part between the two sequences disappear.
  EXPECT_EQ(*clean_answer("progress\x1b[?25hjunk\x1b[?25h  answer \n"), "answer");
  EXPECT_EQ(*clean_answer("<think>hmm</think>\n\n Summary. "), "Summary.");
  // The cut is made after the last closing tag, so a stray second one does not leave reasoning
  // text in the answer.
  EXPECT_EQ(*clean_answer("<think>a</think>b</think>  c "), "c");
  // Finished reasoning with nothing after it is a success with an empty answer. Only an opening
  // tag that is not closed, as in the next case, is an error.
  EXPECT_EQ(*clean_answer("<think>a</think>"), "");
  auto r = clean_answer("  <think>still going");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Local model returned unfinished reasoning");
}

// ---- Ollama and llama.cpp over loopback ----

std::string ollama_config(const std::string& extra = "") {
  return R"({"kind": "ollama",
    "tags": [
      {"name": "qwen3:8b", "size": 5000000000},
      {"name": "llama3.2:latest", "size": 2000000000},
      {"model": "by-model-key", "size": 1},
      {"name": "gpt-oss:20b-CLOUD"}, {"name": "Big:Cloud"}, {"name": "x:cloud-pro"},
      {"name": "remote-tag", "remote_host": "https://example.invalid"},
      {"name": "embedder"}, {"name": "remote-show"}, {"name": ""}
    ],
    "show": {
      "qwen3:8b": {"capabilities": ["completion", "tools"],
                   "model_info": {"general.architecture": "qwen3", "qwen3.context_length": 40960}},
      "llama3.2:latest": {"capabilities": ["completion"],
                   "model_info": {"general.architecture": "llama", "llama.context_length": 131072}},
      "by-model-key": {"capabilities": ["completion"], "model_info": {"general.architecture": "x"}},
      "gpt-oss:20b-CLOUD": {"capabilities": ["completion"]},
      "Big:Cloud": {"capabilities": ["completion"]},
      "x:cloud-pro": {"capabilities": ["completion"]},
      "remote-tag": {"capabilities": ["completion"]},
      "embedder": {"capabilities": ["embedding"]},
      "remote-show": {"capabilities": ["completion"], "remote_model": "big-remote"}
    },
    "ps": [{"name": "qwen3:8b", "context_length": 4096}])" +
         extra + "}";
}

// Common fixture for tests that need a server, a status log or a chosen amount of memory. The
// status callback appends to lines, which keeps growing through a test, so a comparison with the
// whole vector covers every plan made since the start or the last clear().
class SummaryLocal : public ::testing::Test {
 protected:
  Env env;
  base::Context ctx = base::Context::background();
  std::vector<std::string> lines;
  StatusLine status = [this](const std::string& l) { lines.push_back(l); };

  // Starts a server on the Ollama port and hands it to the caller, who must keep the pointer for
  // as long as requests are made. EXPECT is used for the readiness check because the ASSERT macros
  // return void and cannot be used in a function that returns a value.
  std::unique_ptr<FakeServer> ollama(const std::string& config) {
    auto s = std::make_unique<FakeServer>(env.root(), local_ports().ollama, config);
    EXPECT_TRUE(s->ready());
    return s;
  }
  // Several ports are tried for llama.cpp, so the caller picks by index which of them this server
  // occupies.
  std::unique_ptr<FakeServer> llama(size_t which, const std::string& config) {
    auto s = std::make_unique<FakeServer>(env.root(), local_ports().llamacpp.at(which), config);
    EXPECT_TRUE(s->ready());
    return s;
  }
  // Makes spare_memory() return the given amount by adding back the 2 GiB margin it subtracts. The
  // amount is written in whole kB, so a value that is not a multiple of 1024 is rounded down. A
  // second call replaces the file, which lets one test move through several memory sizes.
  void meminfo_spare(uint64_t spare) {
    set_meminfo_path(velmora_test::write_file(env.temp().path("meminfo"),
                                              "MemAvailable: " + std::to_string((spare + 2 * GiB) / 1024) + " kB\n"));
  }
};

TEST_F(SummaryLocal, OllamaListingFiltersCloudRemoteAndNonChatModels) {
  auto server = ollama(ollama_config());
  auto list = list_local_models(Provider::ollama);
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_EQ(list->port, local_ports().ollama);
  // The names come back sorted, not in server order, and an entry that has only a "model" key is
  // listed under that key.
  EXPECT_EQ(list->names, (std::vector<std::string>{"by-model-key", "llama3.2:latest", "qwen3:8b"}));
  // Cloud models are never inspected.
  EXPECT_EQ(server->log().find("CLOUD"), std::string::npos);

  // Asking for one named model costs one inspection instead of one for each candidate, so the
  // count is taken first and compared after the call.
  int shows = server->count("/api/show");
  list = list_local_models(Provider::ollama, std::string("qwen3:8b"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->names, std::vector<std::string>{"qwen3:8b"});
  EXPECT_EQ(server->count("/api/show"), shows + 1);

  // An unknown name is not an error here: the server answered, and the list is simply empty.
  list = list_local_models(Provider::ollama, std::string("nope"));
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->names.empty());
}

TEST_F(SummaryLocal, OllamaInspectionsStopAfterFiveSeconds) {
  // a, b, c take 0.2 s and d, e, f 1.5 s each: f starts with less than 1.5 s
  // of the 5 s left and runs out of time; g is never inspected.
  auto server = ollama(R"({"kind": "ollama",
    "show_delays": {"a": 0.2, "b": 0.2, "c": 0.2, "d": 1.5, "e": 1.5, "f": 1.5, "g": 0.1},
    "tags": [{"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "d"}, {"name": "e"},
             {"name": "f"}, {"name": "g"}],
    "show": {"a": {"capabilities": ["completion"]}, "b": {"capabilities": ["completion"]},
             "c": {"capabilities": ["completion"]}, "d": {"capabilities": ["completion"]},
             "e": {"capabilities": ["completion"]}, "f": {"capabilities": ["completion"]},
             "g": {"capabilities": ["completion"]}}})");
  auto start = std::chrono::steady_clock::now();
  auto list = list_local_models(Provider::ollama);
  ASSERT_TRUE(list.ok());
  // The first five take 3 * 0.2 + 2 * 1.5 = 3.6 s, which leaves 1.4 s for f, too little for its
  // 1.5 s. Running out of time still returns the models confirmed so far as a success. The request
  // count is 6 because f was asked about even though it is not listed.
  EXPECT_EQ(list->names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(server->count("/api/show"), 6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6500));
}

TEST_F(SummaryLocal, UnreachableServersGiveTheCannotReachMessage) {
  // No server is started in this test, so the connections themselves fail. The listing turns that
  // into advice for the user, while the context lookup just gives no value.
  auto r = list_local_models(Provider::ollama);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Cannot reach Ollama. Start its local server and refresh the model list.");
  r = list_local_models(Provider::llamacpp);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Cannot reach llama.cpp. Start its local server and refresh the model list.");
  EXPECT_FALSE(local_model_context(Provider::ollama, "m").has_value());
}

TEST_F(SummaryLocal, LlamaServerPortsAndRecognition) {
  // The first port holds a foreign server; the second answers.
  auto foreign = llama(0, R"({"kind": "llamacpp", "models": [{"id": "gpt", "owned_by": "openai"}]})");
  auto server = llama(1, R"({"kind": "llamacpp", "props": {"default_generation_settings": {"n_ctx": 8192}},
    "models": [{"id": "qwen.gguf", "owned_by": "llamacpp"},
               {"id": "vision.gguf", "owned_by": "llamacpp", "architecture": {"output_modalities": ["image"]}},
               {"id": "both.gguf", "owned_by": "llamacpp", "architecture": {"output_modalities": ["image", "text"]}},
               {"id": "other", "owned_by": "someone"}]})");
  // The foreign server answers properly, yet its model is not owned by llamacpp, so the search
  // goes on to the next port. On the second server, a model that states its output modalities must
  // include text; one that states none, such as qwen.gguf, is accepted.
  auto list = list_local_models(Provider::llamacpp);
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_EQ(list->port, local_ports().llamacpp[1]);
  EXPECT_EQ(list->names, (std::vector<std::string>{"both.gguf", "qwen.gguf"}));
  // The context of llama.cpp is fixed when its server starts, so n_ctx is reported as the loaded
  // length and there is no native length.
  auto mc = local_model_context(Provider::llamacpp, "qwen.gguf");
  ASSERT_TRUE(mc.has_value());
  EXPECT_TRUE(mc->loaded);
  EXPECT_EQ(mc->loaded_length, 8192u);
  EXPECT_FALSE(mc->native);

  // Empty data is accepted only from a server whose alias says llama-server.
  foreign.reset();
  server->configure(R"({"kind": "llamacpp", "models": [], "props": {"model_alias": "llama-server"}})");
  list = list_local_models(Provider::llamacpp);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->names.empty());
  server->configure(R"({"kind": "llamacpp", "models": [], "props": {"model_alias": "other"}})");
  EXPECT_FALSE(list_local_models(Provider::llamacpp).ok());
}

TEST_F(SummaryLocal, OllamaModelContext) {
  auto server = ollama(ollama_config());
  // Three answers are combined here: the running length comes from "ps", the native length from
  // the "show" details under the key built from the architecture name, and the size from "tags".
  auto mc = local_model_context(Provider::ollama, "qwen3:8b");
  ASSERT_TRUE(mc.has_value());
  EXPECT_TRUE(mc->loaded);
  EXPECT_EQ(mc->loaded_length, 4096u);
  EXPECT_TRUE(mc->native);
  EXPECT_EQ(mc->native_length, 40960u);
  EXPECT_EQ(mc->size, 5000000000u);
  mc = local_model_context(Provider::ollama, "llama3.2:latest");
  ASSERT_TRUE(mc.has_value());
  EXPECT_FALSE(mc->loaded);
  EXPECT_EQ(mc->native_length, 131072u);
  // No "{arch}.context_length": native unknown.
  mc = local_model_context(Provider::ollama, "by-model-key");
  ASSERT_TRUE(mc.has_value());
  EXPECT_FALSE(mc->native);
  // A model that fails the chat filter has no context at all, even when the server knows it.
  EXPECT_FALSE(local_model_context(Provider::ollama, "embedder").has_value());

  // The running length must lie in 1 .. 1048576.
  std::string cfg = ollama_config();
  // Each case edits a fresh copy of the config, so the search finds the original 4096 every time.
  // The searched text is 22 characters long and starts with a quote, which keeps it from matching
  // inside "qwen3.context_length": 40960. Reading the value back at 1048576 shows the upper limit
  // is included.
  server->configure(std::string(cfg).replace(cfg.find("\"context_length\": 4096"), 22, "\"context_length\": 1048576"));
  mc = local_model_context(Provider::ollama, "qwen3:8b");
  ASSERT_TRUE(mc.has_value());
  EXPECT_EQ(mc->loaded_length, 1048576u);
  server->configure(std::string(cfg).replace(cfg.find("\"context_length\": 4096"), 22, "\"context_length\": 1048577"));
  EXPECT_FALSE(local_model_context(Provider::ollama, "qwen3:8b").has_value());
  // Spaces pad the zero to the length of the old number; JSON ignores them. An out-of-range
  // running length discards the whole result instead of being clamped or treated as not loaded.
  server->configure(std::string(cfg).replace(cfg.find("\"context_length\": 4096"), 22, "\"context_length\": 0   "));
  EXPECT_FALSE(local_model_context(Provider::ollama, "qwen3:8b").has_value());
}

TEST(SummaryLocalPure, JsonLengths) {
  auto v = [](const std::string& json) { return *Value::parse(json); };
  struct Case {
    std::string json;
    bool found;
    uint64_t value;
  };
  // Only a positive integer that fits 64 bits counts as found: 4096.0, a quoted number and 2^64
  // are all refused. Unlike the running length of a loaded Ollama model, a value above the limit
  // is lowered to it, so 2000000 becomes 1048576.
  for (const Case& c :
       {Case{R"({"n": 4096})", true, 4096}, Case{R"({"n": 0})", false, 0}, Case{R"({"n": 2000000})", true, 1048576},
        Case{R"({"n": 4096.0})", false, 0}, Case{R"({"n": -1})", false, 0}, Case{R"({"n": "4096"})", false, 0},
        Case{R"({"n": 18446744073709551616})", false, 0}, Case{R"({})", false, 0}}) {
    SCOPED_TRACE(c.json);
    Length l = positive_length(v(c.json), "n");
    EXPECT_EQ(l.found, c.found);
    if (c.found) { EXPECT_EQ(l.value, c.value); }
  }
  EXPECT_EQ(as_u64(v(R"({"n": 18446744073709551615})").find("n")), UINT64_MAX);
  // Idle needs both the status and an explicit queue of zero. A missing "queued" counts as busy,
  // so an instance whose state is not fully known is not taken for a free one.
  EXPECT_TRUE(lms_is_idle(v(R"({"status": "idle", "queued": 0})")));
  EXPECT_FALSE(lms_is_idle(v(R"({"status": "idle", "queued": 1})")));
  EXPECT_FALSE(lms_is_idle(v(R"({"status": "idle"})")));
  EXPECT_TRUE(matches_model_entry(v(R"({"identifier": "m"})"), "m"));
  // The comparison is case-sensitive, and a key that is not a string is no match, not an error.
  EXPECT_FALSE(matches_model_entry(v(R"({"identifier": "M", "modelKey": 3})"), "m"));
}

// Wraps one Ollama answer for the reply queue. The content is pasted as raw JSON, so a string must
// bring its own quotes and a bare 7 makes an answer of the wrong type. The extra members land
// beside "message", where fields such as done_reason belong, and must start with a comma.
std::string chat_reply(const std::string& content, const std::string& extra = "") {
  return R"({"json": {"message": {"role": "assistant", "content": )" + content + "}" + extra + "}}";
}

// Walks six queued replies in order, one for each call of run. Adding, removing or moving a call
// shifts every later expectation to a different reply.
TEST_F(SummaryLocal, OllamaChatBoundaries) {
  auto server = ollama(
      ollama_config(R"(, "chat": [)" + chat_reply("\"cut\"", R"(, "done_reason": "length")") + "," +
                    chat_reply("\"fits\"", R"(, "prompt_eval_count": 8191)") + "," +
                    chat_reply("\"full\"", R"(, "prompt_eval_count": 8192)") + "," + chat_reply("\"<think>no end\"") +
                    "," + chat_reply("\"<think>x</think> a </think> Final. \"") + "," + chat_reply("7") + "]"));
  auto run = [&](bool send) { return local_summary(ctx, Provider::ollama, "qwen3:8b", "SYS", "USER", send, 8192); };
  auto r = run(true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Ollama summary failed: model reached its output limit");
  r = run(true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "fits");
  // A prompt count equal to the 8192 tokens of the context means the prompt filled it and may have
  // been cut, so the answer is refused although the server reported success. One token less, 8191,
  // is accepted above.
  r = run(true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Ollama summary failed: local model context length exceeded");
  EXPECT_TRUE(is_context_overflow(r.error()));
  r = run(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Ollama summary failed: Local model returned unfinished reasoning");
  r = run(false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "Final.");
  // The content is the number 7, so it is reported as missing instead of being turned into text.
  r = run(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Ollama summary failed: missing local model answer");

  // The request body: keys in order, options only with the flag.
  std::string log = server->log();
  // The log is compared as text, so this also fixes the order of the keys. The second search looks
  // for a body that ends right after the messages, which proves that the calls without the flag
  // sent no options even though a length of 8192 was passed.
  EXPECT_NE(
      log.find(
          R"("body": {"model": "qwen3:8b", "stream": false, "messages": [{"role": "system", "content": "SYS"}, {"role": "user", "content": "USER"}], "options": {"num_ctx": 8192}})"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("content": "USER"}]})"), std::string::npos);

  // The model is checked against the server's list before the chat, so the user gets a message
  // naming it and not a bare status code.
  r = local_summary(ctx, Provider::ollama, "mistral", "S", "U", false, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Ollama model mistral is not available locally");
}

TEST_F(SummaryLocal, ServerErrorKinds) {
  // The raw string needs the J delimiter because one of the texts contains a closing parenthesis
  // followed by a quote, which would end a plain R"( literal early.
  auto server = ollama(ollama_config(R"J(, "raw": {"/api/tags": {"status": 500, "text": "Requires More System Memory"}},
     "chat": [{"status": 500, "text": "model requires more SYSTEM memory (5 GiB)"},
              {"status": 413, "text": "too big"},
              {"status": 400, "text": "{\"error\": \"input is too long for this model\"}"},
              {"status": 404, "text": "no"},
              {"status": 502, "text": "failed to allocate"}])J"));
  Value body = Value::object();
  // Memory refusals are recognised by status and text together, ignoring case, and get their own
  // error kind; summarize relies on telling them apart in order to retry with a smaller context.
  // Overflow is recognised from status 413 alone or from the wording of a 400. The replies are
  // taken in order, one for each call.
  auto r = local_request(server->port(), "/api/chat", &body, std::chrono::seconds(2));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(kind_allocation_refused));
  EXPECT_EQ(r.error().text(), "The local server could not allocate the requested context");
  r = local_request(server->port(), "/api/chat", &body, std::chrono::seconds(2));
  EXPECT_EQ(r.error().text(), "local model context length exceeded");
  r = local_request(server->port(), "/api/chat", &body, std::chrono::seconds(2));
  EXPECT_EQ(r.error().text(), "local model context length exceeded");
  r = local_request(server->port(), "/api/chat", &body, std::chrono::seconds(2));
  EXPECT_EQ(r.error().text(), "local server returned 404");
  r = local_request(server->port(), "/api/chat", &body, std::chrono::seconds(2));
  EXPECT_EQ(r.error().text(), "local server returned 502");  // 502 is not a refusal status
  // The same memory text from another path is a plain status error.
  r = local_request(server->port(), "/api/tags", nullptr, std::chrono::seconds(2));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().is(kind_allocation_refused));
  EXPECT_EQ(r.error().text(), "local server returned 500");
}

TEST_F(SummaryLocal, HttpBoundaries) {
  auto server = ollama(R"({"kind": "ollama",
    "raw": {"/redirect": {"status": 302, "text": "moved"},
            "/notjson": {"status": 200, "text": "hello"},
            "/slow": {"status": 200, "text": "{}", "delay": 3}}})");
  // Redirects are not followed: the status is the answer.
  auto r = local_request(server->port(), "/redirect", nullptr, std::chrono::seconds(2));
  EXPECT_EQ(r.error().text(), "local server returned 302");
  r = local_request(server->port(), "/notjson", nullptr, std::chrono::seconds(2));
  EXPECT_FALSE(r.ok());
  auto start = std::chrono::steady_clock::now();
  // The limit of 2 s lies between the 300 ms timeout and the 3 s delay of the reply, so passing
  // shows that the timeout ended the wait and not the server.
  r = local_request(server->port(), "/slow", nullptr, std::chrono::milliseconds(300));
  EXPECT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A context that ends aborts the transfer.
  auto [job, cancel] = base::Context::with_cancel(base::Context::background());
  // The cancel function comes from a structured binding, which a C++17 lambda cannot capture
  // directly, so it is copied into a named capture. Calling the copy cancels the same context.
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c();
  });
  start = std::chrono::steady_clock::now();
  // No timeout is given, so only the context can end this request before the server's 3 s delay is
  // over.
  r = local_request(server->port(), "/slow", nullptr, std::nullopt, &job);
  // The join comes before the first ASSERT: a failed ASSERT returns from the test, and destroying
  // a thread that is still joinable terminates the program.
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(base::kind::Canceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(SummaryLocal, BodyLargerThanEightMiBIsRefused) {
  std::string cfg = "{\"kind\": \"ollama\", \"raw\": {\"/big\": {\"status\": 200, \"text\": " + std::string("\"") +
                    std::string(local_body_limit + 10, 'a') + "\"}}}";
  auto server = ollama(cfg);
  auto r = local_request(server->port(), "/big", nullptr, std::chrono::seconds(10));
  ASSERT_FALSE(r.ok());
  // The body is not JSON either, so a failure alone would prove little. The text of the error
  // shows that it was the size limit that stopped the read.
  EXPECT_NE(r.error().text().find("8 MiB"), std::string::npos) << r.error().text();
}

TEST_F(SummaryLocal, LlamaChatAnswerShapes) {
  auto server = llama(0, R"({"kind": "llamacpp", "models": [{"id": "m", "owned_by": "llamacpp"}],
    "completions": [{"json": {"choices": []}},
                    {"json": {"choices": [{"message": {"content": "x"}, "finish_reason": "length"}]}},
                    {"json": {"choices": [{"message": {"content": " ok "}, "finish_reason": "stop"}]}}]})");
  // The flag and a length are passed on purpose in all three calls, so that the last check can
  // show that they do not reach the request. As with Ollama, the queued replies are used in order.
  auto r = local_summary(ctx, Provider::llamacpp, "m", "S", "U", true, 4096);
  EXPECT_EQ(r.error().text(), "llama.cpp summary failed: missing local model answer");
  r = local_summary(ctx, Provider::llamacpp, "m", "S", "U", true, 4096);
  EXPECT_EQ(r.error().text(), "llama.cpp summary failed: model reached its output limit");
  r = local_summary(ctx, Provider::llamacpp, "m", "S", "U", true, 4096);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "ok");
  // llama.cpp never gets num_ctx.
  EXPECT_EQ(server->log().find("num_ctx"), std::string::npos);
}

TEST_F(SummaryLocal, CancelWhileTheServerThinksReturnsAtOnce) {
  auto server = ollama(ollama_config(R"(, "chat_delay": 5, "chat": [)" + chat_reply("\"late\"") + "]"));
  auto [job, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = local_summary(job, Provider::ollama, "qwen3:8b", "S", "U", false, 0);
  t.join();
  ASSERT_FALSE(r.ok());
  // Cancellation comes through with its plain text, without the "Ollama summary failed" prefix
  // that other errors carry, so callers can tell a user's cancel from a broken model.
  EXPECT_EQ(r.error().text(), "context canceled");
  // The bound is well under the server's 5 s chat delay and far above the 300 ms before the
  // cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ---- Planning ----

TEST_F(SummaryLocal, OllamaPlanningTable) {
  auto server = ollama(ollama_config());
  summary_request req{"T", "", "en", std::string(100, 'a')};
  auto fixed = [](uint64_t n) { return ContextSetting{ContextSetting::Mode::fixed, n}; };

  // Not loaded, native 131072, W 32768, 4 GiB spare after the model's 2 GB: 16384... of memory.
  meminfo_spare(4 * GiB + 2000000000ULL);
  auto plan = plan_context(ctx, req, "ollama:llama3.2:latest", fixed(32768), {}, status);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  EXPECT_TRUE(plan->override);
  EXPECT_EQ(plan->override_length, 16384u);
  EXPECT_TRUE(plan->has_budget);
  EXPECT_EQ(plan->section_bytes, section_bytes(16384, req));
  EXPECT_EQ(lines, (std::vector<std::string>{"Checking model context", "Using a 16384-token budget"}));

  // Native length unknown: at most 8192.
  meminfo_spare(64 * GiB);
  plan = plan_context(ctx, req, "ollama:by-model-key", fixed(65536), {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->override_length, 8192u);

  // Memory scarce (limit 1024): no override; not loaded, so no budget.
  meminfo_spare(256 * 1024 * 1024 + 2000000000ULL);
  plan = plan_context(ctx, req, "ollama:llama3.2:latest", fixed(32768), {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->override);
  EXPECT_FALSE(plan->has_budget);

  // Loaded at 4096 with W 8192: asks; a refusal keeps 4096, consent overrides.
  meminfo_spare(64 * GiB);
  std::vector<std::pair<uint64_t, uint64_t>> asked;
  bool answer = false;
  // The callback reads the answer by reference, so changing the variable between plans changes the
  // consent without building a new callback. It is told the current length and the wanted one, in
  // that order.
  AskContext ask = [&](const base::Context&, uint64_t cur, uint64_t req_len) {
    asked.emplace_back(cur, req_len);
    return answer;
  };
  plan = plan_context(ctx, req, "ollama:qwen3:8b", fixed(8192), ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->override);
  EXPECT_EQ(plan->section_bytes, section_bytes(4096, req));
  answer = true;
  plan = plan_context(ctx, req, "ollama:qwen3:8b", fixed(8192), ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->override);
  EXPECT_EQ(plan->override_length, 8192u);
  // A refusal is not remembered: the second plan asks the same question again.
  EXPECT_EQ(asked, (std::vector<std::pair<uint64_t, uint64_t>>{{4096, 8192}, {4096, 8192}}));

  // Provider settings: the loaded length, nothing asked.
  plan = plan_context(ctx, req, "ollama:qwen3:8b", ContextSetting{ContextSetting::Mode::provider, 0}, ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->override);
  EXPECT_EQ(plan->section_bytes, section_bytes(4096, req));
  EXPECT_EQ(asked.size(), 2u);

  // A fixed setting below the loaded length lowers the budget.
  plan = plan_context(ctx, req, "ollama:qwen3:8b", fixed(2048), ask, status);
  EXPECT_EQ(plan->section_bytes, section_bytes(2048, req));

  // Command-line providers: no plan, no status line.
  lines.clear();
  plan = plan_context(ctx, req, "claude:opus", fixed(2048), ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->has_budget);
  EXPECT_TRUE(lines.empty());
  // A provider with no model after it is an error for local providers, reported without any
  // callbacks being set.
  EXPECT_EQ(plan_context(ctx, req, "ollama", {}, {}, {}).error().text(), "select a local model");
}

TEST_F(SummaryLocal, LlamaBudgetIsItsContextWhateverTheSetting) {
  auto server = llama(0, R"({"kind": "llamacpp", "props": {"default_generation_settings": {"n_ctx": 16384}},
    "models": [{"id": "m", "owned_by": "llamacpp"}]})");
  summary_request req{"T", "", "en", "abc"};
  // The fixed 4096 is ignored because the context cannot be changed by a request: the budget stays
  // at the server's 16384 and no override is made.
  auto plan = plan_context(ctx, req, "llamacpp:m", ContextSetting{ContextSetting::Mode::fixed, 4096}, {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->override);
  EXPECT_EQ(plan->section_bytes, section_bytes(16384, req));
}

TEST_F(SummaryLocal, MemoryRefusalRetriesWithTheDefaultContext) {
  // Not loaded, plenty of memory: the plan asks for a larger context, the
  // server refuses to allocate it, and the summary runs again without it.
  meminfo_spare(64 * GiB);
  // The server refuses any chat that carries num_ctx, whatever its size, and answers the rest. The
  // refusal text has to match the wording local_request looks for, since otherwise the error would
  // not lead to a retry.
  auto server = ollama(ollama_config(
      R"(, "refuse_num_ctx": {"status": 500, "body": "model requires more system memory than is available"},
      "chat": [{"echo": true, "json": {"message": {"role": "assistant", "content": ""}}}])"));
  summary_request req{"Talk", "", "en", std::string(20000, 'w')};
  auto r = summarize(ctx, req, "ollama:llama3.2:latest", ContextSetting{}, {}, status);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // 20000 bytes at Ollama's default 7168: three sections and a final call.
  EXPECT_EQ(
      std::find(lines.begin(), lines.end(), "Using smaller sections with Ollama\u2019s default context") != lines.end(),
      true);
  auto after = std::find(lines.begin(), lines.end(), "Using smaller sections with Ollama\u2019s default context");
  // Only the lines after the fallback message are compared, because the first attempt has already
  // written its own planning lines.
  EXPECT_EQ(std::vector<std::string>(after + 1, lines.end()),
            (std::vector<std::string>{"Reading section 1 of 3", "Reading section 2 of 3", "Reading section 3 of 3",
                                      "Writing the final TLDR"}));
  EXPECT_EQ(r->rfind("note ", 0), 0u);
  // The refused request asked for num_ctx; none of the retried ones did.
  std::string log = server->log();
  size_t first_chat = log.find("\"path\": \"/api/chat\"");
  size_t second_chat = log.find("\"path\": \"/api/chat\"", first_chat + 1);
  ASSERT_NE(second_chat, std::string::npos);
  // The log is cut at the second chat request, so the first half must contain the option and
  // everything after the cut must not.
  EXPECT_NE(log.substr(first_chat, second_chat - first_chat).find("num_ctx"), std::string::npos);
  EXPECT_EQ(log.substr(second_chat).find("num_ctx"), std::string::npos);
  // One refused request, three sections and one final call make five. The refused call is not
  // repeated with the option.
  EXPECT_EQ(server->count("/api/chat"), 5);
}

// ---- LM Studio ----

// An lms double driven by a state file: "ls", "ps" (current instances),
// "after_load" (instances after a load), "estimate" (the estimate line).
std::string lms_double(const std::string& state) {
  return "st = json.load(open(" + Env::py_str(state) +
         "))\n"
         "def save():\n"
         "    json.dump(st, open(" +
         Env::py_str(state) +
         ", 'w'))\n"
         "cmd = argv[0] if argv else ''\n"
         "if cmd == 'ls':\n"
         "    print(json.dumps(st.get('ls', [])))\n"
         "elif cmd == 'ps':\n"
         "    print(json.dumps(st.get('ps', [])))\n"
         "elif cmd == 'load' and '--estimate-only' in argv:\n"
         "    sys.stderr.write('Calculating...\\n')\n"
         "    print(st.get('estimate', ''))\n"
         "elif cmd == 'load':\n"
         "    st['ps'] = st.get('after_load', [])\n"
         "    save()\n"
         "elif cmd == 'unload':\n"
         "    st['ps'] = []\n"
         "    save()\n"
         "elif cmd == 'sleep':\n"
         "    time.sleep(30)\n";
}

// Adds the lms script to the common fixture. The state path can be initialised from env because
// base class members are built first. The script opens the state file only when it is run, so
// set_state may be called after SetUp, but must come before the first lms call.
class SummaryLmStudio : public SummaryLocal {
 protected:
  std::string state = env.temp().path("lms-state.json");
  void set_state(const std::string& json) { velmora_test::write_file(state, json); }
  // Collects the recorded argument lists without the program name, so element 0 is the subcommand.
  // They build up over the whole test and are not reset between plans.
  std::vector<std::vector<std::string>> argvs() {
    std::vector<std::vector<std::string>> out;
    for (auto& c : env.calls("lms")) out.push_back(c.argv);
    return out;
  }
  summary_request req{"T", "", "en", std::string(100, 'a')};
  ContextSetting fixed8192{ContextSetting::Mode::fixed, 8192};
  void SetUp() override { env.add_double("lms", lms_double(state)); }
};

const std::string ls_entry =
    R"({"type": "llm", "modelKey": "qwen/q", "maxContextLength": 32768, "selectedVariant": "q4"})";
// Describes one running instance. Identifier and model key are the same, the queue is empty, and
// the variant matches ls_entry by default, so status and length alone decide how a plan treats it.
std::string instance(const std::string& status, int ctx_len, const std::string& variant = "q4") {
  return R"({"identifier": "qwen/q", "modelKey": "qwen/q", "contextLength": )" + std::to_string(ctx_len) +
         R"(, "status": ")" + status + R"(", "queued": 0, "selectedVariant": ")" + variant + R"(", "sizeBytes": 1000})";
}

TEST_F(SummaryLmStudio, BusyInstanceKeepsItsContextWithoutAsking) {
  set_state(R"({"ls": [)" + ls_entry + R"(], "ps": [)" + instance("generating", 4096) + "]}");
  bool asked = false;
  AskContext ask = [&](const base::Context&, uint64_t, uint64_t) { return asked = true; };
  auto plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, ask, status);
  ASSERT_TRUE(plan.ok());
  // Reloading would interrupt the work in progress, so a busy instance is neither changed nor
  // asked about, although 8192 is wanted. The single "ps" call shows that the decision is made
  // before the model list or an estimate is fetched.
  EXPECT_FALSE(asked);
  EXPECT_EQ(plan->section_bytes, section_bytes(4096, req));
  EXPECT_FALSE(plan->override);
  EXPECT_EQ(argvs(), (std::vector<std::vector<std::string>>{{"ps", "--json"}}));
}

TEST_F(SummaryLmStudio, EstimateAboveSpareMemoryGivesNoBudget) {
  meminfo_spare(6 * GiB);
  set_state(R"({"ls": [)" + ls_entry + R"(], "ps": [], "estimate": "Estimated Total Memory: 6.5 GiB"})");
  auto plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->has_budget);
  EXPECT_EQ(lines, (std::vector<std::string>{"Checking model context",
                                             "Using provider settings \u00b7 insufficient or unknown memory"}));
  auto calls = argvs();
  // The estimate of 6.5 GiB exceeds the 6 GiB to spare, so the third call, which only estimates,
  // is the last one. A fourth would mean the model was loaded regardless.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"load", "qwen/q", "--context-length", "8192", "--parallel", "1",
                                                "--ttl", "600", "--yes", "--estimate-only"}));
}

TEST_F(SummaryLmStudio, NotLoadedModelIsLoadedWithTheTarget) {
  meminfo_spare(16 * GiB);
  set_state(R"({"ls": [)" + ls_entry + R"(], "ps": [], "estimate": "Estimated Total Memory: 3 GiB",
    "after_load": [)" +
            instance("idle", 8192) + "]}");
  auto plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->section_bytes, section_bytes(8192, req));
  EXPECT_EQ(lines, (std::vector<std::string>{"Checking model context", "Loading a 8192-token context",
                                             "Using a 8192-token budget"}));
  auto calls = argvs();
  ASSERT_EQ(calls.size(), 5u);
  // The real load repeats the arguments of the estimate except --estimate-only, so what was
  // measured is what gets loaded. The "ps" after it reads back the running instances, which the
  // script has by then replaced with the after_load list.
  EXPECT_EQ(calls[3], (std::vector<std::string>{"load", "qwen/q", "--context-length", "8192", "--parallel", "1",
                                                "--ttl", "600", "--yes"}));
  EXPECT_EQ(calls[4], (std::vector<std::string>{"ps", "--json"}));
}

TEST_F(SummaryLmStudio, ReloadOnlyWithConsent) {
  meminfo_spare(16 * GiB);
  std::string s = R"({"ls": [)" + ls_entry + R"(], "ps": [)" + instance("idle", 4096) +
                  R"(], "estimate": "Estimated Total Memory: 3 GiB", "after_load": [)" + instance("idle", 8192) + "]}";
  set_state(s);
  std::vector<std::pair<uint64_t, uint64_t>> asked;
  bool consent = false;
  AskContext ask = [&](const base::Context&, uint64_t c, uint64_t r) {
    asked.emplace_back(c, r);
    return consent;
  };
  auto plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->section_bytes, section_bytes(4096, req));
  // Refusal leaves the instance alone and the budget follows its current 4096 tokens. Since the
  // state file is unchanged, the second plan starts from the same situation.
  for (auto& a : argvs()) EXPECT_NE(a[0], "unload");

  consent = true;
  plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, ask, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->section_bytes, section_bytes(8192, req));
  EXPECT_EQ(asked, (std::vector<std::pair<uint64_t, uint64_t>>{{4096, 8192}, {4096, 8192}}));
  auto calls = argvs();
  bool unloaded = false;
  // The calls of both plans are in one list, so the unload is searched for instead of expected at
  // a fixed position. It names the one instance and does not unload everything.
  for (auto& a : calls) unloaded = unloaded || a == std::vector<std::string>{"unload", "qwen/q"};
  EXPECT_TRUE(unloaded);
}

TEST_F(SummaryLmStudio, AmbiguousAndOddModels) {
  // Two running instances match the same model, and nothing says which would answer. The plan
  // therefore gives no budget instead of picking 4096 or 8192.
  set_state(R"({"ls": [)" + ls_entry + R"(], "ps": [)" + instance("idle", 4096) + "," + instance("idle", 8192) + "]}");
  auto plan = plan_context(ctx, req, "lmstudio:qwen/q", fixed8192, {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->has_budget);
  size_t before = argvs().size();
  // A model name starting with a dash would be read by the command as an option, so planning stops
  // before any lms call. The count is taken after the first plan so that only this one is
  // measured.
  plan = plan_context(ctx, req, "lmstudio:-rf", fixed8192, {}, status);
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->has_budget);
  EXPECT_EQ(argvs().size(), before);  // never passed to lms
}

TEST_F(SummaryLmStudio, DiscoveryFilterAndTimeout) {
  set_state(R"({"ls": [
      {"type": "llm", "modelKey": "b/model"}, {"type": "llm", "modelKey": "a/model"},
      {"type": "llm", "modelKey": "a/model"}, {"type": "embedding", "modelKey": "e"},
      {"type": "llm", "modelKey": "remote", "deviceIdentifier": "phone"},
      {"type": "llm", "modelKey": "-x"}, {"type": "llm", "modelKey": ""}]})");
  // The listing keeps local chat models, sorted and without duplicates. Entries of another type,
  // on another device, with an empty key or with a leading dash are left out.
  auto r = lms_discover(ctx);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (std::vector<std::string>{"a/model", "b/model"}));

  env.add_double("lms", "print('not json')");
  r = lms_discover(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unexpected lms ls output");

  // Shortens the waits, so the 20 s deadline passes within the 5 s bound checked below. The
  // message still quotes the nominal time, and a direct lms_run names its own limit and not that
  // of discovery.
  summary_test::fast_deadlines(100);
  env.add_double("lms", "time.sleep(30)");
  auto start = std::chrono::steady_clock::now();
  r = lms_discover(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "LM Studio discovery timed out after 20 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  auto out = lms_run(ctx, {"ps"}, std::chrono::seconds(10));
  EXPECT_EQ(out.error().text(), "LM Studio timed out after 10 seconds");
}

TEST_F(SummaryLocal, LmStudioCacheAndProviderRecords) {
  std::string home = env.temp().home();
  // The model directories must exist before the cache is read, because an entry whose directory is
  // missing, such as "gone", is skipped.
  std::filesystem::create_directories(home + "/models/hub/a");
  std::filesystem::create_directories(home + "/models/user/b");
  std::string hub = home + "/models/hub/a";
  std::string user = home + "/models/user/b";
  velmora_test::write_file(home + "/.lmstudio/.internal/model-index-cache.json",
                           R"({"models": [
    {"domain": "llm", "indexedModelIdentifier": "hub/a", "concreteModelDirAbsolutePath": ")" +
                               hub + R"(", "sourceDirectoryType": "hub"},
    {"domain": "llm", "indexedModelIdentifier": "copy/a", "concreteModelDirAbsolutePath": ")" +
                               hub + R"(", "sourceDirectoryType": "user"},
    {"domain": "llm", "indexedModelIdentifier": "user/b", "concreteModelDirAbsolutePath": ")" +
                               user + R"(", "sourceDirectoryType": "user", "deviceIdentifier": null},
    {"domain": "llm", "indexedModelIdentifier": "at@sign", "concreteModelDirAbsolutePath": ")" +
                               user + R"("},
    {"domain": "llm", "indexedModelIdentifier": "gone", "concreteModelDirAbsolutePath": "/nonexistent/dir"},
    {"domain": "llm", "indexedModelIdentifier": "phone", "concreteModelDirAbsolutePath": ")" +
                               user + R"(", "deviceIdentifier": "p1"},
    {"domain": "embedding", "indexedModelIdentifier": "emb", "concreteModelDirAbsolutePath": ")" +
                               user + R"("}
  ]})");
  // Both hub/a and copy/a point to the same directory, and one name for it remains, the hub one.
  // The null deviceIdentifier of user/b does not exclude it, so null is treated like an absent
  // field.
  EXPECT_EQ(read_lmstudio_cache(home), (std::vector<std::string>{"hub/a", "user/b"}));
  // A missing cache file gives an empty list, not an error.
  EXPECT_TRUE(read_lmstudio_cache(home + "/nowhere").empty());

  // Nothing installed, nothing running: no records, even with the cache file.
  EXPECT_TRUE(local_providers(false).empty());

  // lms found: records from the cache; ollama installed but not running;
  // llama-server running with no models.
  env.add_double("lms", "print('[]')");
  env.add_double("ollama", "pass");
  auto server = llama(1, R"({"kind": "llamacpp", "models": [], "props": {"model_alias": "llama-server"}})");
  auto recs = local_providers(false);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].provider, Provider::lmstudio);
  EXPECT_EQ(recs[0].models, (std::vector<std::string>{"hub/a", "user/b"}));
  EXPECT_EQ(recs[0].detail, "2 local models");
  EXPECT_EQ(recs[1].provider, Provider::ollama);
  EXPECT_TRUE(recs[1].models.empty());
  EXPECT_EQ(recs[1].detail, "Installed. Start Ollama on port 11434.");
  EXPECT_EQ(recs[2].provider, Provider::llamacpp);
  EXPECT_EQ(recs[2].detail, "No local chat models available.");

  // Started discovery: lms ls; an empty list reads as such.
  recs = local_providers(true);
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(recs[0].detail, "Download a chat model in LM Studio.");
  auto one = local_provider_record(Provider::ollama, std::vector<std::string>{"m"}, "none");
  EXPECT_EQ(one.detail, "1 local model");
  // Only the outer message of a wrapped error becomes the detail; the inner cause "x" is not shown
  // to the user.
  auto failed = local_provider_record(
      Provider::lmstudio, base::Error::wrap("LM Studio discovery timed out after 20 seconds", base::Error("x")),
      "none");
  EXPECT_EQ(failed.detail, "LM Studio discovery timed out after 20 seconds");
}

}  // namespace
}  // namespace summary
