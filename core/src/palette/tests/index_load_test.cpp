// Reading the palette's index slice by slice over a client the test answers
// by hand, and when the kept index is read again.
#include "palette/index_load.h"

#include <gtest/gtest.h>

#include "client_support.h"
#include "protocol/json.h"
#include "protocol/records_json.h"

namespace velmora::palette {
namespace {

using velmora_test::RecordingSink;

Json entries_from(int64_t first, int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    IndexEntry e;
    e.id = first + i;
    e.title = "T" + std::to_string(first + i);
    out.push_back(write_json(e));
  }
  return out;
}

class IndexRead : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<Client> client = Client::create(sink);
  std::vector<int64_t> ids;
  int slices = 0;
  int dones = 0;
  std::optional<CallError> error;
  bool keep_going = true;

  void start(int64_t slice) {
    read_index(
        client,
        [this](std::vector<IndexEntry> got) {
          ++slices;
          for (const auto& e : got) ids.push_back(e.id);
          return keep_going;
        },
        [this](std::optional<CallError> e) {
          ++dones;
          error = std::move(e);
        },
        slice);
  }
  void answer(const Json& result) {
    Json line = Json::object();
    line["id"] = sink->ids().back();
    line["result"] = result;
    client->on_line(dump_json(line));
  }
  std::string last_params() {
    const std::string l = sink->lines().back();
    return l.substr(l.find("\"method\""));
  }
};

TEST_F(IndexRead, AsksSliceAfterSliceUntilOneComesBackShort) {
  start(3);
  struct Step {
    int count;
    std::string request;
  } steps[] = {
      {3, R"("method":"indexEntries","params":{"offset":0,"limit":3,"brief":true}})"},
      {3, R"("method":"indexEntries","params":{"offset":3,"limit":3,"brief":true}})"},
      {2, R"("method":"indexEntries","params":{"offset":6,"limit":3,"brief":true}})"},
  };
  int64_t next = 1;
  for (const auto& s : steps) {
    // One request at a time: the next goes out only after the answer.
    ASSERT_EQ(client->pending_count(), 1u);
    EXPECT_EQ(last_params(), s.request + "\n");
    EXPECT_EQ(dones, 0);
    answer(entries_from(next, s.count));
    next += s.count;
  }
  EXPECT_EQ(sink->lines().size(), 3u);
  EXPECT_EQ(client->pending_count(), 0u);
  EXPECT_EQ(dones, 1);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // A library of an exact number of slices ends on an empty one; null reads as empty.
  sink = std::make_shared<RecordingSink>();
  client = Client::create(sink);
  ids.clear();
  dones = 0;
  start(2);
  answer(entries_from(1, 2));
  answer(nullptr);
  EXPECT_EQ(dones, 1);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
}

TEST_F(IndexRead, AFailureEndsTheReadAndAStopLeavesItQuiet) {
  start(2);
  answer(entries_from(1, 2));
  client->on_line(R"({"id":2,"error":{"code":"internal","message":"database is locked"}})");
  EXPECT_EQ(dones, 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), CallErrorKind::Engine);
  EXPECT_EQ(sink->lines().size(), 2u);

  // An unreadable slice fails it too.
  dones = 0;
  error.reset();
  start(2);
  answer(Json{{"not", "a list"}});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), CallErrorKind::Decode);

  // The slice callback can stop it: no further request, no done.
  dones = 0;
  keep_going = false;
  const size_t before = sink->lines().size();
  start(2);
  answer(entries_from(1, 2));
  EXPECT_EQ(sink->lines().size(), before + 1);
  EXPECT_EQ(dones, 0);

  // A closed client ends it with Stopped.
  keep_going = true;
  start(2);
  client->close();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), CallErrorKind::Stopped);
}

TEST(IndexFreshnessTest, ReadsAgainOnlyWhenTheKeptIndexMayBeOld) {
  auto a = Client::create(std::make_shared<RecordingSink>());
  auto b = Client::create(std::make_shared<RecordingSink>());
  IndexFreshness f;
  EXPECT_FALSE(f.should_read(nullptr));
  EXPECT_TRUE(f.should_read(a));
  auto r1 = f.begin(a);
  EXPECT_FALSE(f.should_read(a)) << "one read at a time";
  f.finished(r1, true);
  EXPECT_FALSE(f.should_read(a)) << "a whole read serves the next opening";
  EXPECT_TRUE(f.should_read(b)) << "another engine connection";

  f.changed();
  EXPECT_TRUE(f.should_read(a));
  auto r2 = f.begin(a);
  f.finished(r2, false);
  EXPECT_TRUE(f.should_read(a)) << "a failed read keeps it stale";

  // A change while a read runs makes that read's index old at once.
  auto r3 = f.begin(a);
  f.changed();
  f.finished(r3, true);
  EXPECT_TRUE(f.should_read(a));

  // An older read that ends after a newer began counts for nothing.
  auto r4 = f.begin(a);
  auto r5 = f.begin(a);
  f.finished(r4, true);
  EXPECT_TRUE(f.reading());
  f.finished(r5, true);
  EXPECT_FALSE(f.should_read(a));
}

}  // namespace
}  // namespace velmora::palette
