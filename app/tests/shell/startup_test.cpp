/*
 * Checks how text settings become values: the demo variable an engine source, the log words a
 * filter and a style. Unknown words aren't errors here: they fall back to the program source or
 * the automatic style. The filter in use is shared state, so the test that sets it puts a plain
 * one back at its end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_link/engine_source.h"
#include "base/log.h"

using velmora::DemoMode;
using velmora::EngineSource;
using velmora::engine_source_from_demo_variable;

TEST(DemoVariable, ChoosesTheSource) {
  struct Case {
    std::optional<std::string> value;
    EngineSource want;
  };
  // Matching is exact after white space is trimmed at both ends, Unicode spaces included: " model
  // " gives Model, while "Normal" with a capital gives the program. Bytes that aren't valid UTF-8
  // give the program too, even next to a known word.
  const Case cases[] = {
      {std::nullopt, EngineSource::program()},
      {"1", EngineSource::demo_mode(DemoMode::Normal)},
      {"normal", EngineSource::demo_mode(DemoMode::Normal)},
      {"missing", EngineSource::demo_mode(DemoMode::Missing)},
      {"still", EngineSource::demo_mode(DemoMode::Still)},
      {" model ", EngineSource::demo_mode(DemoMode::Model)},
      {"\u3000empty\u2028", EngineSource::demo_mode(DemoMode::Empty)},
      {"Normal", EngineSource::program()},
      {"0", EngineSource::program()},
      {"", EngineSource::program()},
      {"yes", EngineSource::program()},
      {"model\xff", EngineSource::program()},
      {std::string("\xc3(model"), EngineSource::program()},
  };
  for (const auto& c : cases) {
    auto got = engine_source_from_demo_variable(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    EXPECT_EQ(got, c.want) << (c.value ? *c.value : "(unset)");
  }
}

TEST(LogConfig, FilterDefaultsToInfoAndTargetsOverride) {
  using namespace velmora::log;
  auto c = config_from(std::nullopt, std::nullopt);
  ASSERT_EQ(c.filter.size(), 1u);
  EXPECT_EQ(c.filter[0].level, Level::Info);
  EXPECT_EQ(c.style, Style::Auto);

  auto f = parse_filter("warn,velmora_gui::model=debug");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].target, "velmora_gui::model");
  EXPECT_EQ(f[1].level, Level::Debug);
}

TEST(LogConfig, StyleWords) {
  using namespace velmora::log;
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("auto"), Style::Auto);
  EXPECT_EQ(parse_style("Always"), Style::Auto);
  EXPECT_EQ(parse_style(std::nullopt), Style::Auto);
}

TEST(LogConfig, LongestTargetPrefixWins) {
  using namespace velmora::log;
  // For "velmora_gui::scene" two targets match, and the longer one, off, silences even errors.
  // "velmora-engine" has a hyphen and matches neither, so the bare "warn" decides: Warn passes and
  // Info doesn't.
  set_filter(parse_filter("warn,velmora_gui=info,velmora_gui::scene=off"));
  EXPECT_TRUE(enabled(Level::Info, "velmora_gui::model"));
  EXPECT_FALSE(enabled(Level::Debug, "velmora_gui::model"));
  EXPECT_FALSE(enabled(Level::Error, "velmora_gui::scene"));
  EXPECT_FALSE(enabled(Level::Info, "velmora-engine"));
  EXPECT_TRUE(enabled(Level::Warn, "velmora-engine"));
  // "velmora_gui" is not a prefix of "velmora_guix".
  EXPECT_FALSE(enabled(Level::Info, "velmora_guix"));
  set_filter(parse_filter("info"));
}
