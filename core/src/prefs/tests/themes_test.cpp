/*
 * Follows colours from text to finished kit themes: parsing hex digits, reading families from the
 * token document, choosing a family or appearance by name and environment, and deriving the themes
 * from the tokens. Six families, each with a light and a dark side, make twelve themes in family
 * order with light first, and the fixed indexes in the tests rely on that order. Tests that depend
 * on environment variables set them through a guard in a narrow scope.
 */
#include "prefs/themes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "env_support.h"
#include "temp_env.h"

namespace velmora {
namespace {

using velmora_test::EnvGuard;

TEST(ParseColour, ReadsSixAndEightDigits) {
  auto opaque = parse_colour("#3D6BE0");
  ASSERT_TRUE(opaque.ok());
  // Six digits stand for an opaque colour, so FF is added as the alpha byte.
  EXPECT_EQ(opaque->rgba, 0x3D6BE0FFu);
  EXPECT_FLOAT_EQ(opaque->a, 1.0f);
  auto soft = parse_colour("#3d6be01a");
  ASSERT_TRUE(soft.ok());
  EXPECT_EQ(soft->rgba, 0x3D6BE01Au);
  // The alpha byte 1A is 26, stored as a fraction of 255.
  EXPECT_FLOAT_EQ(soft->a, 26.0f / 255.0f);
}

TEST(ParseColour, Errors) {
  // Besides wrong lengths and a missing hash, the list holds a trailing space and a plus sign,
  // which a lenient number parser could let through. The error must repeat the input unchanged.
  for (const char* bad : {"#3D6", "3D6BE0", "#GGGGGG", "#3D6BE0F", "", "#", "#3D6BE0 ", "#+D6BE0", "#3D6BE01A00"}) {
    auto r = parse_colour(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), std::string("bad colour ") + bad);
  }
}

TEST(ParseColour, HslConversion) {
  struct Case {
    const char* text;
    float h, s, l;
  };
  // Hue is a fraction of a full turn, so green at 120 degrees is 1/3. Greys have no hue and get 0
  // for both hue and saturation. In the last row the channels are 61, 107 and 224: lightness is
  // (224 + 61) / 510 = 0.5588, and hue is (4 + (61 - 107) / 163) / 6 = 0.6196.
  const Case cases[] = {
      {"#FF0000", 0, 1, 0.5f},
      {"#00FF00", 1.0f / 3, 1, 0.5f},
      {"#0000FF", 2.0f / 3, 1, 0.5f},
      {"#FFFFFF", 0, 0, 1},
      {"#000000", 0, 0, 0},
      {"#808080", 0, 0, 128.0f / 255},
      {"#FF00FF", 5.0f / 6, 1, 0.5f},  // red is the maximum, negative modulo made positive
      {"#3D6BE0", 0.6196f, 0.7243f, 0.5588f},
  };
  for (const auto& c : cases) {
    auto r = parse_colour(c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r->h, c.h, 1e-3) << c.text;
    EXPECT_NEAR(r->s, c.s, 1e-3) << c.text;
    EXPECT_NEAR(r->l, c.l, 1e-3) << c.text;
  }
}

TEST(Families, SixInDocumentOrder) {
  const auto& list = families();
  ASSERT_EQ(list.size(), 6u);
  const char* names[] = {"Velmora", "Paper", "Forest", "Fjord", "Plum", "Graphite"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list[i].name, names[i]);
  EXPECT_EQ(list[2].description, "Sage neutrals, a green accent.");
  EXPECT_EQ(list[0].light.bg.rgba, 0xF6F6F4FFu);
  EXPECT_EQ(list[5].dark.tick.rgba, 0xFFD54FD1u);
  EXPECT_EQ(list[1].light.mark.rgba, 0xF7CFA0ABu);
}

TEST(Families, ReaderErrors) {
  EXPECT_EQ(read_families("{}").error(), "missing field `families`");
  // The light and dark objects are incomplete too, but the field missing from the family itself is
  // the one reported.
  auto missing = read_families(R"({"families": [{"name": "A", "light": {}, "dark": {}}]})");
  EXPECT_EQ(missing.error(), "missing field `description`");
  // This family also lacks other fields; the repeated name is reported ahead of them.
  auto twice = read_families(R"({"families": [{"name": "A", "name": "B"}]})");
  EXPECT_EQ(twice.error(), "duplicate field `name`");
  // Cuts one digit from the first such colour in the real document. If the tokens stop using that
  // colour, find returns npos and replace throws, so another one must be picked here.
  auto bad = read_families(std::string(tokens_json()).replace(tokens_json().find("#F6F6F4"), 7, "#F6F6F"));
  EXPECT_EQ(bad.error(), "bad colour #F6F6F");
  auto trailing = read_families(std::string(tokens_json()) + "x");
  EXPECT_FALSE(trailing.ok());
}

TEST(Families, ByName) {
  struct Case {
    const char* name;
    const char* family;
  };
  // Case is ignored but spaces are not trimmed, so "Graphite " is an unknown name and falls back
  // to Velmora.
  const Case cases[] = {{"graphite", "Graphite"}, {"GRAPHITE", "Graphite"}, {"Graphite ", "Velmora"},
                        {"", "Velmora"},          {"nope", "Velmora"},      {"fOrEsT", "Forest"}};
  for (const auto& c : cases) EXPECT_EQ(family_by_name(c.name).name, c.family) << c.name;

  // Without Velmora in the list, the fallback is the first entry, here Paper.
  std::vector<Family> no_velmora(families().begin() + 1, families().end());
  EXPECT_EQ(family_by_name(no_velmora, "x").name, "Paper");
}

TEST(Families, CurrentFollowsTheOverride) {
  {
    EnvGuard env("VELMORA_THEME", "plum");
    EXPECT_EQ(current_family("Forest").name, "Plum");
  }
  {
    EnvGuard env("VELMORA_THEME", "unknown");
    // An unknown override still beats the argument: the result is the default family, not Forest.
    EXPECT_EQ(current_family("Forest").name, "Velmora");
  }
  {
    // An empty value counts as unset, so the argument decides.
    EnvGuard env("VELMORA_THEME", "");
    EXPECT_EQ(current_family("Forest").name, "Forest");
  }
  {
    // This byte is not valid UTF-8. It is ignored like an unset variable, whereas an unknown but
    // readable name would give Velmora.
    EnvGuard env("VELMORA_THEME", "\xff");
    EXPECT_EQ(current_family("forest").name, "Forest");
  }
  EnvGuard env("VELMORA_THEME", nullptr);
  EXPECT_EQ(current_family("Fjord").name, "Fjord");
}

TEST(Families, AppearanceOverride) {
  struct Case {
    const char* value;
    std::optional<bool> dark;
  };
  // Unlike family names, these values must match exactly, so "Dark" gives no override. A null
  // value stands for an unset variable.
  const Case cases[] = {
      {"dark", true}, {"light", false}, {"Dark", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) {
    EnvGuard env("VELMORA_APPEARANCE", c.value);
    EXPECT_EQ(appearance_override(), c.dark) << (c.value ? c.value : "(unset)");
  }
}

TEST(KitThemes, TwelveThemesWithTheirKeys) {
  auto themes = read_kit_themes(kit_themes_json());
  ASSERT_TRUE(themes.ok()) << themes.error();
  ASSERT_EQ(themes->size(), 12u);
  EXPECT_EQ((*themes)[0].name, "Velmora Light");
  EXPECT_EQ((*themes)[5].name, "Forest Dark");
  EXPECT_EQ((*themes)[11].name, "Graphite Dark");
  for (const auto& t : *themes) {
    EXPECT_EQ(t.colors.size(), t.dark ? 100u : 99u) << t.name;
    EXPECT_TRUE(std::is_sorted(t.colors.begin(), t.colors.end(), [](const auto& a, const auto& b) {
      return a.first < b.first;
    })) << t.name;
    // The one extra key of the dark themes; looking up an absent key gives an empty string.
    EXPECT_EQ(t.color("description_list_label.background").empty(), !t.dark) << t.name;
    // A value may be a hex colour or a palette name, and both kinds have to resolve.
    for (const auto& [key, value] : t.colors)
      EXPECT_TRUE(resolve_palette_colour(value).has_value()) << key << " " << value;
  }
  const std::string& doc = kit_themes_json();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(doc.rfind("{\n  \"name\": \"Velmora\",\n  \"author\": \"velmora\",\n  \"themes\": [\n", 0), 0u);
  EXPECT_EQ(doc.back(), '\n');
}

// The rule table, checked by hand for one theme in each mode.
TEST(KitThemes, GeneratedValuesFollowTheRules) {
  auto themes = read_kit_themes(kit_themes_json());
  ASSERT_TRUE(themes.ok());
  const KitTheme& light = (*themes)[0];  // Velmora Light
  struct Case {
    const char* key;
    const char* value;
  };
  // For accent.background, red goes from F6 (246) toward 1C (28): 246 - 0.06 * 218 = 232.92,
  // rounded to 233, which is E9. Palette names such as neutral-200/60 stay unresolved in the
  // document.
  const Case light_cases[] = {
      {"accent.background", "#E9E9E7"},     // bg #F6F6F4 toward text #1C1C1E by 6 %
      {"list.active.border", "#3D6BE066"},  // accent with alpha 66
      {"foreground", "#1C1C1E"},
      {"background", "#F6F6F4"},
      {"scrollbar.thumb.hover.background", "#96969BAB"},
      {"chart.2", "#9AB0EA"},  // bg toward accent by 50 %: 153.5 → 154, 176.5 → 176 (halves to even), 234
      {"chart.grid", "neutral-200/60"},
      {"danger.foreground", "#FFFFFF"},
      {"tab_bar.background", "#EDEDEA"},
      {"window.border", "#CFCFCA"},
      {"overlay", "#10101247"},
  };
  for (const auto& c : light_cases) EXPECT_EQ(light.color(c.key), c.value) << c.key;

  const KitTheme& dark = (*themes)[5];  // Forest Dark
  // Stops here if the theme order changes, instead of comparing every case with the wrong theme.
  ASSERT_EQ(dark.name, "Forest Dark");
  // For muted.background, red goes from 14 (20) toward E3 (227): 20 + 0.05 * 207 = 30.35, rounded
  // to 30, which is 1E.
  const Case dark_cases[] = {
      {"danger.foreground", "#141A16"},  // token bg in dark themes
      {"link.foreground", "#76CBA0"},    // accent_hover
      {"muted.background", "#1E2420"},   // bg #141A16 toward text #E3EAE4 by 5 %
      {"description_list_label.background", "#1C241F"},
      {"drop_target.background", "#5FBF8F1F"},
      {"base.blue", "blue-400"},
  };
  for (const auto& c : dark_cases) EXPECT_EQ(dark.color(c.key), c.value) << c.key;
}

std::string read_source(const std::string& rel) {
  return velmora_test::read_file(std::string(VELMORA_TEST_SOURCE_DIR) + "/" + rel);
}

// The documents kept beside the code are the ones compiled in: the tokens
// as written, the kit themes as the rule table makes them from the tokens.
TEST(KitThemes, DocumentsInTheTreeMatchTheProgram) {
  // The comparison is byte for byte, so a token edit that alters a generated value also needs
  // kit-themes.json written anew.
  EXPECT_EQ(read_source("core/src/prefs/themes/tokens.json"), tokens_json());
  EXPECT_EQ(read_source("core/src/prefs/themes/kit-themes.json"), kit_themes_json());
  EXPECT_EQ(tokens_json().back(), '\n');
}

TEST(KitThemes, PaletteNames) {
  EXPECT_EQ(resolve_palette_colour("blue-600"), "#2563EB");
  // The number after the slash is opacity in percent: 60 % of 255 is 153, or 99 in hex.
  EXPECT_EQ(resolve_palette_colour("neutral-200/60"), "#E5E5E599");
  EXPECT_EQ(resolve_palette_colour("#12345678"), "#12345678");
  // A name outside the palette, a slash with no number and a hex colour of the wrong length each
  // give an empty optional, not a substitute colour.
  EXPECT_EQ(resolve_palette_colour("pink-600"), std::nullopt);
  EXPECT_EQ(resolve_palette_colour("blue-600/"), std::nullopt);
  EXPECT_EQ(resolve_palette_colour("#1234"), std::nullopt);
}

}  // namespace
}  // namespace velmora
