#pragma once

// The rows that are one control beside the item's title and description:
// the switches and selects of every page, and "Regroup" on the AI page.

#include <functional>
#include <string>

#include "preferences/page_rows.h"

class QLabel;

namespace velmora::prefs_ui {

class SettingRow final : public PrefsRow {
 public:
  // `follow` sets the control to the state; `describe`, when given, gives
  // the description anew (the TLDR item's says where the text goes).
  SettingRow(const ItemInfo& item, QWidget* control, std::function<void()> follow,
             std::function<std::string()> describe = {});

 protected:
  void sync() override;

 private:
  QLabel* description_ = nullptr;
  std::function<void()> follow_;
  std::function<std::string()> describe_;
};

// The item's row with its control.
SettingRow* setting_row(const ItemInfo& item, const RowLinks& links);

}  // namespace velmora::prefs_ui
