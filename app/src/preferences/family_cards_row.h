#pragma once

// The Appearance page's theme families: a card for each, the current one
// marked.

#include "preferences/page_rows.h"

namespace velmora::prefs_ui {

class FamilyGrid;

class FamilyCardsRow final : public PrefsRow {
 public:
  FamilyCardsRow(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  FamilyGrid* grid_;
};

}  // namespace velmora::prefs_ui
