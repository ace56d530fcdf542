// Topic categorisation: sends the transcripts to the grouping model in batches
// of 100, reads its JSON answer and merges names that differ only in case.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "library/library.h"

namespace summary {

// An item to group (id, title, channel, and in `text` the TLDR or the
// opening paragraphs) and a transcript's category, as the library has them.
using CategoryItem = library::CategorizeItem;
using Assignment = library::CategoryAssignment;

inline constexpr size_t categorize_batch_size = 100;
extern const std::string_view categorize_system_prompt;

// The categories known during one run, first written form wins.
class CategorySet {
 public:
  explicit CategorySet(const std::vector<std::string>& existing = {});
  // The written form to use for a name, or nothing for a name that normalises
  // to empty; a new name is added.
  std::optional<std::string> canonical(std::string_view name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> index_;  // lower-cased name -> position
};

std::string normalize_category(std::string_view name);
base::Result<std::map<int64_t, std::string>> parse_category_answer(std::string_view answer);
std::string answer_excerpt(std::string_view answer);
std::string categorize_prompt(const CategorySet& set, const std::vector<CategoryItem>& batch);

// Receives each batch's assignments right after the batch; may fail.
using StoreStep = std::function<base::Status(const std::vector<Assignment>& batch)>;

base::Result<std::vector<Assignment>> categorize_transcripts(const base::Context& ctx, std::string_view claude_command,
                                                             const std::vector<CategoryItem>& items,
                                                             const std::vector<std::string>& existing,
                                                             std::string_view model_choice, const StoreStep& store);

}  // namespace summary
