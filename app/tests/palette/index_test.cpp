// The palette's transcript index over an engine the test answers by hand.
#include <QLineEdit>

#include "palette/palette_view.h"
#include "palette_support.h"
#include "protocol/records_json.h"

namespace velmora {
namespace {

using testing::Scripted;

Json entry(int64_t id, const std::string& title) {
  IndexEntry e;
  e.id = id;
  e.title = title;
  e.channel = "Chan";
  return write_json(e);
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.handshake();
    win_ = std::make_unique<test::Window>(s_.model.get());
    // What the pages ask for when the window opens is not the palette's.
    test::settle();
    s_.take_methods();
  }
  void TearDown() override {
    win_.reset();
    s_.model->set_quitting();
  }
  PaletteCard* card() { return open_palette_card(win_->ws); }
  // The palette's requests since the last look (the Library page sends its own).
  std::vector<std::string> palette_requests() {
    std::vector<std::string> out;
    for (const std::string& m : s_.take_methods())
      if (m == "indexEntries") out.push_back(m);
    return out;
  }
  void open() {
    win_->ws->handleAction(ActionId::OpenPalette);
    test::settle();
  }
  void close() {
    win_->ws->dialogLayer()->close();
    test::settle();
  }
  QStringList transcripts() {
    QStringList out;
    for (const auto& g : card()->model()->groups())
      if (g.title == "Recent transcripts")
        for (const auto& i : g.items) out << QString::fromStdString(i.title);
    return out;
  }
  Scripted s_;
  std::unique_ptr<test::Window> win_;
};

TEST_F(IndexTest, AnOpeningAsksWhenTheIndexMayBeOldAndAFailureKeepsThePreviousList) {
  open();
  EXPECT_EQ(palette_requests(), std::vector<std::string>{"indexEntries"});
  const Json& req = *s_.last("indexEntries");
  EXPECT_EQ(req["params"], (Json{{"offset", 0}, {"limit", palette::kIndexSlice}, {"brief", true}})) << req.dump();
  // Until the answer comes the palette shows the commands only.
  EXPECT_EQ(card()->groupTitles(), QStringList{"Actions"});
  s_.reply("indexEntries", Json::array({entry(1, "One"), entry(2, "")}));
  test::settle();
  EXPECT_EQ(transcripts(), (QStringList{"One", "Untitled"}));
  close();

  // The kept list serves while the library is unchanged.
  open();
  EXPECT_TRUE(palette_requests().empty());
  close();
  s_.event("library:changed", nullptr);

  // After a change, and after a failed read, the next opening asks again.
  for (int failure = 0; failure < 2; ++failure) {
    open();
    EXPECT_EQ(palette_requests(), std::vector<std::string>{"indexEntries"});
    EXPECT_EQ(transcripts(), (QStringList{"One", "Untitled"}));
    if (failure == 0)
      s_.fail("indexEntries", "internal", "database is locked");
    else
      s_.reply("indexEntries", Json{{"not", "a list"}});
    test::settle();
    EXPECT_EQ(transcripts(), (QStringList{"One", "Untitled"}));
    close();
  }

  // A new answer replaces the list whole; one after closing still serves
  // the next opening.
  open();
  close();
  s_.reply("indexEntries", Json::array({entry(3, "Three")}));
  test::settle();
  open();
  EXPECT_EQ(transcripts(), QStringList{"Three"});
}

// A big library comes in slices, one request after the other; the first
// slice lists the newest transcripts at once, the last makes the index whole.
TEST_F(IndexTest, ABigLibraryComesInSlices) {
  auto slice = [](int64_t first, int64_t count) {
    Json out = Json::array();
    for (int64_t i = 0; i < count; ++i) out.push_back(entry(first + i, "Talk " + std::to_string(first + i)));
    return out;
  };
  open();
  EXPECT_EQ(palette_requests(), std::vector<std::string>{"indexEntries"});
  s_.reply("indexEntries", slice(1, palette::kIndexSlice));
  EXPECT_EQ(palette_requests(), std::vector<std::string>{"indexEntries"});
  EXPECT_EQ(s_.last("indexEntries")->at("params")["offset"], palette::kIndexSlice);
  EXPECT_EQ(transcripts().size(), 8);
  EXPECT_EQ(transcripts().front(), "Talk 1");
  EXPECT_EQ(PaletteState::of(win_->ws)->index->size(), std::size_t(palette::kIndexSlice));
  s_.reply("indexEntries", slice(palette::kIndexSlice + 1, 3));
  EXPECT_TRUE(palette_requests().empty());
  EXPECT_EQ(PaletteState::of(win_->ws)->index->size(), std::size_t(palette::kIndexSlice + 3));
  QTest::keyClicks(card()->input(), QString("Talk %1").arg(palette::kIndexSlice + 2));
  test::settle();
  EXPECT_TRUE(card()->itemTitles().contains(QString("Talk %1").arg(palette::kIndexSlice + 2)));
  close();

  // A change while a read runs: that read still lands, and the next opening reads again.
  s_.event("library:changed", nullptr);
  open();
  s_.reply("indexEntries", slice(1, palette::kIndexSlice));
  s_.event("library:changed", nullptr);
  s_.reply("indexEntries", slice(palette::kIndexSlice + 1, 1));
  EXPECT_EQ(PaletteState::of(win_->ws)->index->size(), std::size_t(palette::kIndexSlice + 1));
  close();
  palette_requests();
  open();
  EXPECT_EQ(palette_requests(), std::vector<std::string>{"indexEntries"});
  EXPECT_EQ(s_.last("indexEntries")->at("params")["offset"], 0);
}

TEST_F(IndexTest, AQueryIsKeptAsTypedAndClearedOnOpening) {
  open();
  s_.reply("indexEntries", Json::array({entry(1, "Postgres at scale"), entry(2, "Rust")}));
  test::settle();
  QTest::keyClicks(card()->input(), "  postg");
  test::settle();
  EXPECT_EQ(PaletteState::of(win_->ws)->query, "  postg");
  EXPECT_EQ(card()->itemTitles(),
            (QStringList{"Postgres at scale", QString::fromUtf8("Search every word for “postg”")}));
  close();
  open();
  EXPECT_EQ(PaletteState::of(win_->ws)->query, "");
  EXPECT_TRUE(card()->input()->text().isEmpty());
  EXPECT_EQ(card()->groupTitles(), (QStringList{"Recent transcripts", "Actions"}));
}

TEST_F(IndexTest, NothingOpensOverAnotherDialog) {
  win_->ws->handleAction(ActionId::ShowAbout);
  test::settle();
  palette_requests();
  open();
  EXPECT_EQ(card(), nullptr);
  EXPECT_TRUE(palette_requests().empty());
}

}  // namespace
}  // namespace velmora
