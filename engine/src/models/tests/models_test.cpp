/*
 * Checks how models are named, recognised on disk and downloaded, the last by running ensure_model
 * against a local Python server. The fixture writes the server script into a temporary
 * environment, starts it and builds download settings whose base URL selects one server behaviour,
 * such as a good body, a cut-off one or a delay. Tests then compare the returned path or the error
 * text, the recorded progress and what is left in the models folder. Progress is guarded by a
 * mutex, because the cancel test polls it from a second thread.
 */
#include "models/models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "models/tests/loopback_server.h"
#include "models/tests/test_files.h"
#include "temp_env.h"

namespace {

using test_files::list_dir;
using velmora_test::TempEnv;
using velmora_test::read_file;
using velmora_test::write_file;

// Several aliases may map to one file: turbo and large-v3-turbo both do, so there are 13 aliases
// but fewer files. The full error text is compared, so adding an alias means changing both the
// count and the list here.
TEST(ModelCatalogue, AliasesAndErrors) {
  EXPECT_EQ(*models::model_catalogue("turbo"), "ggml-large-v3-turbo.bin");
  EXPECT_EQ(*models::model_catalogue("large-v3-turbo"), "ggml-large-v3-turbo.bin");
  EXPECT_EQ(*models::model_catalogue("base.en"), "ggml-base.en.bin");
  EXPECT_EQ(models::aliases().size(), 13u);
  const std::string valid =
      "base, base.en, large-v1, large-v2, large-v3, large-v3-turbo, medium, medium.en, small, small.en, "
      "tiny, tiny.en, turbo";
  // Lookup is case-sensitive: "Tiny" is refused though "tiny" is valid.
  auto r = models::model_catalogue("Tiny");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unknown model \"Tiny\" (valid: " + valid + ", or a path to a ggml .bin file)");
  // A quote and a newline in the name come back escaped, which keeps the message on one line.
  r = models::model_catalogue("a\"b\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unknown model \"a\\\"b\\n\" (valid: " + valid + ", or a path to a ggml .bin file)");

  const auto& e = models::model_entries();
  ASSERT_EQ(e.size(), 6u);
  std::string order;
  for (const auto& m : e) order += m.alias + " ";
  EXPECT_EQ(order, "tiny base small medium turbo large-v3 ");
  EXPECT_EQ(e[4].size_mb, 1600);
  EXPECT_EQ(e[4].speed, 62);
  EXPECT_EQ(e[4].accuracy, 93);
}

TEST(ModelFiles, MagicAndDownloadedAgree) {
  TempEnv env;
  auto dir = models::models_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, std::string(getenv("XDG_CACHE_HOME")) + "/velmora/models");
  write_file(*dir + "/ggml-tiny.bin", "lmgg....");
  write_file(*dir + "/ggml-base.bin", "<html>");  // a captive portal page saved by something else
  // One byte short of the four-byte magic, so a short read has to count as no match.
  write_file(*dir + "/ggml-small.bin", "lmg");
  write_file(*dir + "/ggml-medium.bin", "");
  EXPECT_TRUE(models::check_model_magic(*dir + "/ggml-tiny.bin"));
  EXPECT_FALSE(models::check_model_magic(*dir + "/ggml-base.bin"));
  EXPECT_FALSE(models::check_model_magic(*dir + "/ggml-small.bin"));
  EXPECT_FALSE(models::check_model_magic(*dir + "/ggml-medium.bin"));
  EXPECT_FALSE(models::check_model_magic(*dir + "/missing.bin"));
  EXPECT_FALSE(models::check_model_magic(*dir));
  EXPECT_TRUE(models::model_downloaded(*dir, "tiny"));
  for (const char* a : {"base", "small", "medium", "large-v3", "nonsense"})
    EXPECT_FALSE(models::model_downloaded(*dir, a)) << a;
}

// Member order matters: env_ has to exist before server_, whose script is written into it, and on
// the way out the server is killed before the environment goes.
class ModelDownload : public ::testing::Test {
 protected:
  ModelDownload() : server_(write_file(env_.path("server.py"), loopback_test::model_server_script)) {}

  // kase becomes the first path segment, by which the script chooses its answer. The progress
  // callback keeps a pointer to the fixture, so the settings must not be used after the test ends.
  models::DownloadSettings settings(const std::string& kase) {
    models::DownloadSettings s;
    s.models_dir = env_.path("cache/velmora/models");
    s.base_url = server_.url("/" + kase + "/");
    s.progress = [this](int64_t done, int64_t total) {
      std::lock_guard<std::mutex> lk(mu_);
      progress_.emplace_back(done, total);
    };
    return s;
  }
  std::vector<std::pair<int64_t, int64_t>> progress() {
    std::lock_guard<std::mutex> lk(mu_);
    return progress_;
  }
  std::string dir() { return env_.path("cache/velmora/models"); }

  TempEnv env_;
  loopback_test::Server server_;
  std::mutex mu_;
  std::vector<std::pair<int64_t, int64_t>> progress_;
};

struct LineSink : models::ProgressWriter {
  std::string text;
  void write(std::string_view t) override { text += t; }
};

TEST_F(ModelDownload, DownloadsWithProgress) {
  auto s = settings("ok");
  auto sink = std::make_shared<LineSink>();
  s.writer = sink;
  // A truncated file left from elsewhere is not a model: it is replaced.
  write_file(dir() + "/ggml-tiny.bin", "lm");
  auto path = models::ensure_model(base::Context::background(), s, "tiny");
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, dir() + "/ggml-tiny.bin");
  // The script's MODEL is a 4-byte magic plus 256 * 800 bytes, 204804 in all.
  const int64_t size = 4 + 256 * 800;
  EXPECT_EQ(read_file(*path).size(), size_t(size));
  EXPECT_EQ(list_dir(dir()), std::vector<std::string>{"ggml-tiny.bin"});
  auto p = progress();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), std::make_pair(size, size));
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].second, size);
    // Whole percentages must rise strictly, so two reports within the same percent fail the test.
    if (i > 0) { EXPECT_GT(p[i].first * 100 / size, p[i - 1].first * 100 / size); }
  }
  EXPECT_NE(sink->text.find("\r    downloading ggml-tiny.bin 100% (0/0 MB)"), std::string::npos) << sink->text;
  EXPECT_EQ(sink->text.back(), '\n');

  // Present now: no second download (the server would not be asked).
  progress_.clear();
  // This base URL answers 404, so success proves that the existing file was taken.
  auto again = models::ensure_model(base::Context::background(), settings("missing"), "tiny");
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_TRUE(progress().empty());
}

// The nolen case sends no Content-Length and marks the end by closing the connection, so the total
// is unknown but the body still counts as complete.
TEST_F(ModelDownload, UnknownLengthReportsMinusOne) {
  auto path = models::ensure_model(base::Context::background(), settings("nolen"), "base");
  ASSERT_TRUE(path.ok()) << path.error().text();
  auto p = progress();
  ASSERT_FALSE(p.empty());
  int64_t last = 0;
  for (auto [done, total] : p) {
    EXPECT_EQ(total, -1);
    EXPECT_GT(done, last);
    last = done;
  }
  EXPECT_EQ(last, 4 + 256 * 800);
}

TEST_F(ModelDownload, FailuresLeaveNoFile) {
  struct {
    const char* kase;
    std::string want;  // exact text, or prefix ending in "*"
  } cases[] = {
      {"html", "downloading model " + server_.url("/html/ggml-tiny.bin") +
                   ": response is not a whisper.cpp model (captive portal or proxy?)"},
      {"missing", "downloading model " + server_.url("/missing/ggml-tiny.bin") + ": HTTP 404 Not Found"},
      {"short", "downloading model: transfer closed with 199804 bytes remaining to read*"},
      {"redir-http", "downloading model: Get \"" + server_.url("/redir-http/ggml-tiny.bin") + "\": redirect to \"" +
                         server_.url("/ok/ggml-tiny.bin") + "\" refused: only https addresses are followed"},
  };
  // The short case declares 204804 bytes and sends 5000, which leaves the 199804 in its message.
  // The redirect is refused even though its target is the same loopback server.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kase);
    // A present but foreign file is downloaded again, and stays as it was on failure.
    write_file(dir() + "/ggml-tiny.bin", "GGUF-not-this");
    auto r = models::ensure_model(base::Context::background(), settings(c.kase), "tiny");
    ASSERT_FALSE(r.ok());
    std::string text = r.error().text();
    if (c.want.back() == '*') {
      EXPECT_EQ(text.rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_EQ(list_dir(dir()), std::vector<std::string>{"ggml-tiny.bin"});
    EXPECT_EQ(read_file(dir() + "/ggml-tiny.bin"), "GGUF-not-this");
  }
}

// The length test stops head and tail from sharing characters: with "ab" and "bc", "abc" is
// refused because 3 is less than 4. It also keeps the subtraction from wrapping.
bool starts_ends(const std::string& text, const std::string& head, const std::string& tail) {
  return text.size() >= head.size() + tail.size() && text.rfind(head, 0) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ModelDownload, APartFileThatCannotBeCreatedIsTheErrorAsItIs) {
  // The models folder disappears while the server takes its time to answer.
  auto run = std::async(std::launch::async,
                        [this] { return models::ensure_model(base::Context::background(), settings("late"), "tiny"); });
  for (int i = 0; i < 500 && !test_files::exists(dir()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // rmdir works on empty folders only, so this also shows that the partial file isn't created
  // before the answer arrives.
  ASSERT_EQ(::rmdir(dir().c_str()), 0);
  auto r = run.get();
  ASSERT_FALSE(r.ok());
  std::string text = r.error().text();
  EXPECT_TRUE(starts_ends(text, "open " + dir() + "/ggml-tiny.bin.", ".part: no such file or directory")) << text;
  EXPECT_FALSE(test_files::exists(dir()));
}

TEST_F(ModelDownload, CancelDuringBodyRemovesPartFile) {
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel, this]() mutable {
    // Cancel once the first bytes have arrived.
    for (int i = 0; i < 400 && progress().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = models::ensure_model(ctx, settings("slow"), "small");
  // Joined before the assertions, because a fatal one returns from the test and destroying a
  // joinable thread ends the process.
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "downloading model: context canceled");
  EXPECT_TRUE(r.error().is(base::kind::Canceled));
  // The server would go on trickling for about 30 seconds, so finishing in 5 shows that cancelling
  // interrupts the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The job may end (and the engine exit) right after this: the partial
  // file must already be gone.
  EXPECT_TRUE(list_dir(dir()).empty());
}

TEST_F(ModelDownload, CancelBeforeAnswerNamesTheRequest) {
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c();
  });
  // The script sleeps for 30 seconds in this case, so the cancel arrives while no answer has come;
  // the error then names the request, unlike a cancel during the body.
  auto r = models::ensure_model(ctx, settings("hang"), "tiny");
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "downloading model: Get \"" + server_.url("/hang/ggml-tiny.bin") + "\": context canceled");
  EXPECT_TRUE(r.error().is(base::kind::Canceled));
  // Already cancelled: no request at all.
  r = models::ensure_model(ctx, settings("ok"), "tiny");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "downloading model: Get \"" + server_.url("/ok/ggml-tiny.bin") + "\": context canceled");
  EXPECT_TRUE(list_dir(dir()).empty());
}

TEST_F(ModelDownload, PathsAndAliases) {
  // An existing file of any content is used as it is.
  std::string own = write_file(env_.path("mine/custom.bin"), "anything");
  auto r = models::ensure_model(base::Context::background(), settings("missing"), own);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, own);
  // A folder is looked up as an alias.
  r = models::ensure_model(base::Context::background(), settings("missing"), env_.path("mine"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("unknown model \"" + env_.path("mine") + "\" (valid: ", 0), 0u);
  // Plain http is refused for any host but loopback.
  auto s = settings("ok");
  s.base_url = "http://example.invalid/whisper.cpp/resolve/main/";
  r = models::ensure_model(base::Context::background(), s, "tiny");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("downloading model: Get \"http://example.invalid/", 0), 0u) << r.error().text();
  EXPECT_TRUE(list_dir(dir()).empty());
}

}  // namespace
