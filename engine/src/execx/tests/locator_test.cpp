#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "execx/execx.h"
#include "temp_env.h"

namespace {

using velmora_test::TempEnv;

class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    execx::reset_child_path();
    std::filesystem::create_directories(env.path("a"));
    std::filesystem::create_directories(env.path("b"));
    velmora_test::write_file(env.path("a/half"), "x", 0644);  // not runnable
    velmora_test::write_file(env.path("b/half"), "#!/bin/sh\n", 0755);
    velmora_test::write_file(env.path("b/tool"), "#!/bin/sh\n", 0755);
    execx::set_child_path(env.path("a") + ":" + env.path("b") + "::" + env.path("none"));
  }
  void TearDown() override { execx::reset_child_path(); }

  // What the locator answers, checked against locate_tool itself.
  std::vector<std::string> answers(execx::ToolLocator& loc) {
    std::vector<std::string> out;
    auto got = loc.locate(names);
    EXPECT_EQ(got.size(), names.size());
    for (size_t i = 0; i < got.size() && i < names.size(); ++i) {
      auto want = execx::locate_tool(names[i]);
      std::string text = got[i].ok() ? "ok:" + *got[i] : got[i].error().text();
      EXPECT_EQ(text, want.ok() ? "ok:" + *want : want.error().text()) << names[i];
      out.push_back(got[i].ok() ? *got[i] : "-");
    }
    return out;
  }
  // Lets every time the setup wrote fall behind the locator's settle span.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  TempEnv env;
  std::vector<std::string> names{"tool", "half", "later", "sh"};
};

// Every kind of change between two calls is seen by the second, whether the
// first answers were trusted or not.
TEST_F(LocatorTest, SeesEveryChangeBeforeTheNextCall) {
  struct Case {
    const char* what;
    std::function<void(TempEnv&)> change;
    std::vector<std::string> want;  // tool, half, later, sh
  };
  const std::string a = env.path("a"), b = env.path("b");
  const std::vector<Case> cases = {
      {"nothing", [](TempEnv&) {}, {b + "/tool", b + "/half", "-", "-"}},
      {"program added",
       [](TempEnv& e) { velmora_test::write_file(e.path("a/later"), "#!/bin/sh\n", 0755); },
       {b + "/tool", b + "/half", a + "/later", "-"}},
      {"made runnable",
       [](TempEnv& e) { ::chmod(e.path("a/half").c_str(), 0755); },
       {b + "/tool", a + "/half", a + "/later", "-"}},
      {"made unrunnable",
       [](TempEnv& e) { ::chmod(e.path("a/later").c_str(), 0644); },
       {b + "/tool", a + "/half", "-", "-"}},
      {"program removed", [](TempEnv& e) { ::unlink(e.path("b/tool").c_str()); }, {"-", a + "/half", "-", "-"}},
      {"folder made",
       [](TempEnv& e) { velmora_test::write_file(e.path("none/tool"), "#!/bin/sh\n", 0755); },
       {env.path("none") + "/tool", a + "/half", "-", "-"}},
      {"PATH changed", [](TempEnv&) { execx::set_child_path("/usr/bin"); }, {"-", "-", "-", "/usr/bin/sh"}},
  };
  for (auto settle_span : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(std::chrono::hours(1))}) {
    SetUp();
    ::unlink(env.path("a/later").c_str());
    ::chmod(env.path("a/half").c_str(), 0644);
    std::filesystem::remove_all(env.path("none"));
    velmora_test::write_file(env.path("b/tool"), "#!/bin/sh\n", 0755);
    settle();
    execx::ToolLocator loc(settle_span);
    for (const auto& c : cases) {
      c.change(env);
      settle();
      EXPECT_EQ(answers(loc), c.want) << c.what << " settle " << settle_span.count();
    }
  }
}

// Nothing changed since settled times: the remembered answers stand, with
// no new lookup. Recent times are looked up again every call.
TEST_F(LocatorTest, ReusesSettledAnswersOnly) {
  settle();
  execx::ToolLocator settled(std::chrono::nanoseconds(0));
  auto first = answers(settled);
  EXPECT_EQ(answers(settled), first);
  EXPECT_EQ(answers(settled), first);
  EXPECT_EQ(settled.lookups(), 1u);
  names.push_back("other");  // another list of names is another question
  answers(settled);
  EXPECT_EQ(settled.lookups(), 2u);

  execx::ToolLocator recent(std::chrono::hours(1));
  answers(recent);
  answers(recent);
  EXPECT_EQ(recent.lookups(), 2u);
}

}  // namespace
