#pragma once

// The interface preferences as the application-wide value: loaded once at
// start-up, read by every view, changed only through the update-and-save
// operations below. Each operation copies the record, changes the copy,
// saves it (a failed save is logged, the user is told once while saving
// keeps failing, and the change still holds for the run), replaces the
// value and emits changed(); the appearance re-applies the theme from that
// signal, and views refresh from it.
// User-interface thread only.

#include <QObject>

#include <functional>
#include <string>
#include <string_view>

#include "prefs/prefs.h"

namespace velmora {

class PrefsStore : public QObject {
  Q_OBJECT
 public:
  static PrefsStore& instance();

  const Prefs& prefs() const { return prefs_; }

  // Start-up: Prefs::load() becomes the value (no signal). From then on
  // `report_save_failure` is told of the first failed save while saving
  // keeps failing (start-up gives the preferences module's notice).
  void load(std::function<void(std::string_view error)> report_save_failure);
  // Replaces the value without saving (tests, scenes); emits changed().
  void replace(Prefs prefs);

  // Copy, change, save, replace, notify.
  void update(const std::function<void(Prefs&)>& edit);

  void set_appearance(Appearance value);
  void set_appearance_by_name(std::string_view name);
  void switch_light_dark(bool is_dark_now);
  void set_theme(std::string name);
  void set_reader_size(float px);
  void reader_larger();
  void reader_smaller();
  void set_timestamps(bool on);
  void toggle_timestamps();
  void toggle_minimap();
  void set_check_updates(bool on);
  void set_list_width(float px);
  void toggle_list_open();
  void set_group_library(bool on);
  void enable_group_library();

 signals:
  void changed();

 private:
  PrefsStore() = default;
  Prefs prefs_;
  std::function<void(std::string_view error)> report_save_failure_;
  bool save_failing_ = false;
};

// Shorthand for views: the current interface preferences.
inline const Prefs& current_prefs() { return PrefsStore::instance().prefs(); }

}  // namespace velmora
