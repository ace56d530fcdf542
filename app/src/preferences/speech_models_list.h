#pragma once

// The Models page's list: a row for each Whisper model, its size, speed and
// accuracy, and whether it is the default and downloaded.

#include <map>
#include <string>

#include "preferences/page_rows.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velmora::prefs_ui {

class SpeechModelsList final : public PrefsRow {
 public:
  SpeechModelsList(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  // One model's row, "speech-model-{alias}".
  struct Line {
    QWidget* row;
    QLabel* details;
    QHBoxLayout* badges;
    QLabel* is_default;  // "Default", when it is
    QLabel* download;
  };
  static Line makeLine(const ModelInfo& model, const std::string& current);
  static void showLine(Line& line, const ModelInfo& model, const std::string& current);

  RowLinks links_;
  QVBoxLayout* box_;
  std::map<std::string, Line> lines_;
};

}  // namespace velmora::prefs_ui
