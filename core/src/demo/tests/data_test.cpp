/*
 * Pins the demo's generated data to fixed values: raw draws, transcript paragraphs, audio peaks
 * and title slugs. The generator keeps its state in one number that each draw advances in place,
 * so a seed fixes the whole sequence. A change in the arithmetic or in the order of draws
 * therefore shows up here as different paragraphs.
 */
#include "demo/data.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace velmora::demo {
namespace {

TEST(DemoGenerator, FixedVectors) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint32_t> values;
  };
  const Case cases[] = {
      {0, {1144304738u, 1416247u, 958946056u, 627933444u}},
      {41, {3655078360u, 2185483481u, 2724777031u}},
  };
  for (const auto& c : cases) {
    std::uint32_t state = c.seed;
    for (auto expected : c.values) EXPECT_EQ(gen_next(state), expected) << "seed " << c.seed;
  }
  // The unit value is the same draw divided by 2^32: seed 0 gives 1144304738 / 4294967296, about
  // 0.266.
  std::uint32_t state = 0;
  EXPECT_DOUBLE_EQ(gen_unit(state), 1144304738.0 / 4294967296.0);
}

TEST(DemoGenerator, SentenceTableShape) {
  std::set<std::string_view> distinct;
  for (auto s : office_hours_sentences) {
    // size() counts bytes, not characters, so the bounds are byte lengths.
    EXPECT_GE(s.size(), 81u) << s;
    EXPECT_LE(s.size(), 128u) << s;
    distinct.insert(s);
  }
  EXPECT_EQ(distinct.size(), 12u);
}

TEST(DemoGenerator, LongTranscriptParagraphs) {
  auto paras = generate_paragraphs(41, 3000);
  ASSERT_EQ(paras.size(), 3000u);
  // Sentence picks and start times worked out by hand from the generator.
  auto sentences = [](std::initializer_list<int> picks) {
    std::string text;
    for (int p : picks) {
      if (!text.empty()) text += ' ';
      text += office_hours_sentences[p];
    }
    return text;
  };
  EXPECT_EQ(paras[0].text, sentences({6, 7}));
  EXPECT_EQ(paras[0].startS, 16);
  EXPECT_EQ(paras[1].text, sentences({5, 10}));
  EXPECT_EQ(paras[1].startS, 19);
  EXPECT_EQ(paras[2].text, sentences({8}));
  EXPECT_EQ(paras[2].startS, 23);
  EXPECT_EQ(paras[3].startS, 27);
  EXPECT_EQ(paras[2999].text, sentences({6, 2}));
  EXPECT_EQ(paras[2999].startS, 10553);

  // Start times must rise strictly, with no two equal. ASSERT stops at the first bad pair instead
  // of reporting thousands.
  for (std::size_t i = 1; i < paras.size(); ++i) ASSERT_LT(paras[i - 1].startS, paras[i].startS) << i;
  EXPECT_GE(paras.front().startS, 15);
  EXPECT_LE(paras.front().startS, 17);
  EXPECT_GE(paras.back().startS, 10551);

  // The same seed gives the same paragraphs on every run.
  auto again = generate_paragraphs(41, 3000);
  for (std::size_t i = 0; i < paras.size(); ++i) ASSERT_EQ(again[i].text, paras[i].text);
}

TEST(DemoGenerator, PeaksForSeven) {
  auto peaks = peaks_for(7);
  ASSERT_EQ(peaks.size(), 600u);
  EXPECT_FLOAT_EQ(peaks[0], 0.262f);
  EXPECT_FLOAT_EQ(peaks[1], 0.294f);
  EXPECT_FLOAT_EQ(peaks[2], 0.761f);
  EXPECT_FLOAT_EQ(peaks[599], 0.635f);
  for (float p : peaks) {
    EXPECT_GE(p, 0.105f);
    EXPECT_LE(p, 1.0f);
    // Each peak must be the float nearest to a whole number of thousandths, hence the exact
    // comparison: 0.262f rounds to 262, and 262 / 1000 as a float is the same value again.
    double thousandths = std::round(static_cast<double>(p) * 1000);
    EXPECT_EQ(p, static_cast<float>(thousandths / 1000));
  }
  EXPECT_EQ(peaks_for(7), peaks);
  EXPECT_NE(peaks_for(14), peaks);
}

// Accented Latin letters lose their marks, while ß turns into a dash. Dashes at the ends are cut,
// so a title without any usable letter gives an empty slug, which the caller has to handle.
TEST(DemoSlug, Table) {
  struct Case {
    const char* title;
    const char* slug;
  };
  const Case cases[] = {
      {"Twenty years of maintaining an open-source database", "twenty-years-of-maintaining-an-open-source-database"},
      {"Ako sa učiť rýchlejšie: rozhovor s neurovedkyňou", "ako-sa-ucit-rychlejsie-rozhovor-s-neurovedkynou"},
      {"Notes from the platform guild, 29 October", "notes-from-the-platform-guild-29-october"},
      {"Straße", "stra-e"},
      {"Ελληνικά и кириллица", ""},
      {"", ""},
      {"  --  ", ""},
      {"ÉCOLE Été", "ecole-ete"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.title), c.slug) << c.title;
}

}  // namespace
}  // namespace velmora::demo
