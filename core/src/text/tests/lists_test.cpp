#include "text/lists.h"

#include <gtest/gtest.h>

#include "jobs_support.h"

namespace velmora {
namespace {

using velmora_test::job;
using velmora_test::job_ids;

std::vector<std::string> aliases(const std::vector<ModelInfo>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.alias);
  return out;
}

TEST(JobsInStates, KeepsListOrder) {
  std::vector<Job> jobs{job(1, JobState::Running), job(2, JobState::Done), job(3, JobState::Failed),
                        job(4, JobState::Unknown)};
  auto ended =
      to_vector(jobs_in_states(jobs, {JobState::Done, JobState::DoneWarning, JobState::Failed, JobState::Cancelled}));
  EXPECT_EQ(job_ids(ended), (std::vector<std::int64_t>{2, 3}));
  EXPECT_TRUE(to_vector(jobs_in_states(jobs, {})).empty());
  // A repeated state behaves as once.
  EXPECT_EQ(job_ids(to_vector(jobs_in_states(jobs, {JobState::Failed, JobState::Failed}))),
            (std::vector<std::int64_t>{3}));
}

TEST(IsUnfinished, StatesBeforeTheEnd) {
  for (JobState s : {JobState::Queued, JobState::Confirm, JobState::Waiting, JobState::Running}) {
    EXPECT_TRUE(is_unfinished(job(1, s))) << static_cast<int>(s);
  }
  for (JobState s : {JobState::Done, JobState::DoneWarning, JobState::Failed, JobState::Cancelled, JobState::Unknown}) {
    EXPECT_FALSE(is_unfinished(job(1, s))) << static_cast<int>(s);
  }
}

TEST(ModelsOffered, CurrentSettingKeepsAModel) {
  std::vector<ModelInfo> models;
  for (const char* a : {"base.en", "base", "large-v2", "large-v3", "large-v1", "en"}) {
    ModelInfo m;
    m.alias = a;
    models.push_back(m);
  }
  struct Case {
    const char* current;
    std::vector<std::string> offered;
  } cases[] = {
      {"base", {"base", "large-v3", "en"}},
      {"large-v2", {"base", "large-v2", "large-v3", "en"}},
      {"base.en", {"base.en", "base", "large-v3", "en"}},
      {"", {"base", "large-v3", "en"}},
  };
  for (const auto& c : cases) EXPECT_EQ(aliases(to_vector(models_offered(models, c.current))), c.offered);
}

struct Sample {
  char name;
  bool deleted;
};

TEST(NthLiveTranscript, SkipsDeletedOnes) {
  std::vector<Sample> samples{{'A', false}, {'B', true}, {'C', false}, {'D', false}};
  auto deleted = [](const Sample& s) { return s.deleted; };
  struct Case {
    std::size_t n;
    std::optional<char> found;
  } cases[] = {{0, 'A'}, {1, 'C'}, {2, 'D'}, {3, std::nullopt}};
  for (const auto& c : cases) {
    auto pos = samples.begin();
    auto got = nth_live_transcript(pos, samples.end(), c.n, deleted);
    ASSERT_EQ(got.has_value(), c.found.has_value()) << c.n;
    if (got) { EXPECT_EQ((*got)->name, *c.found); }
  }
  // Paging: the position moves past each returned transcript.
  auto pos = samples.begin();
  std::string page;
  while (auto next = nth_live_transcript(pos, samples.end(), 0, deleted)) page += (*next)->name;
  EXPECT_EQ(page, "ACD");
}

}  // namespace
}  // namespace velmora
