/*
 * Keeps the preferences the program runs on and passes every stored change through update(). The
 * setters only wrap a prefs_edit function and hand it over, so saving, failure reports and the
 * signal are handled in one place. load() and replace() set the value directly, without writing it
 * out.
 */
#include "base/prefs_store.h"

namespace velmora {

PrefsStore& PrefsStore::instance() {
  // Never destroyed: views may read it while the application winds down.
  static PrefsStore* store = new PrefsStore();
  return *store;
}

void PrefsStore::load(std::function<void(std::string_view error)> report_save_failure) {
  prefs_ = Prefs::load();
  report_save_failure_ = std::move(report_save_failure);
}

void PrefsStore::replace(Prefs prefs) {
  prefs_ = std::move(prefs);
  emit changed();
}

// With saves that fail, fail, succeed and fail again, the callback hears of the first and the
// fourth: a success clears save_failing_. The signal goes out even when the edit leaves the values
// as they were.
void PrefsStore::update(const std::function<void(Prefs&)>& edit) {
  Prefs copy = prefs_;
  // The edit works on the copy, so one that throws leaves both the stored file and the current
  // value untouched.
  edit(copy);
  auto error = Prefs::save(copy);
  // Told once while saving keeps failing; the change still holds for the run.
  if (error && !save_failing_ && report_save_failure_) report_save_failure_(*error);
  save_failing_ = error.has_value();
  // Must come before the signal: directly connected slots read prefs() while emit is still
  // running.
  prefs_ = std::move(copy);
  emit changed();
}

void PrefsStore::set_appearance(Appearance value) {
  update([&](Prefs& p) { prefs_edit::set_appearance(p, value); });
}
void PrefsStore::set_appearance_by_name(std::string_view name) {
  update([&](Prefs& p) { prefs_edit::set_appearance_by_name(p, name); });
}
void PrefsStore::switch_light_dark(bool is_dark_now) {
  update([&](Prefs& p) { prefs_edit::switch_light_dark(p, is_dark_now); });
}
void PrefsStore::set_theme(std::string name) {
  update([&](Prefs& p) { prefs_edit::set_theme(p, std::move(name)); });
}
void PrefsStore::set_reader_size(float px) {
  update([&](Prefs& p) { prefs_edit::set_reader_size(p, px); });
}
// Edits without an argument are passed as they are; they derive the new value from the copy.
void PrefsStore::reader_larger() { update(prefs_edit::reader_larger); }
void PrefsStore::reader_smaller() { update(prefs_edit::reader_smaller); }
void PrefsStore::set_timestamps(bool on) {
  update([&](Prefs& p) { prefs_edit::set_timestamps(p, on); });
}
void PrefsStore::toggle_timestamps() { update(prefs_edit::toggle_timestamps); }
void PrefsStore::toggle_minimap() { update(prefs_edit::toggle_minimap); }
void PrefsStore::set_check_updates(bool on) {
  update([&](Prefs& p) { prefs_edit::set_check_updates(p, on); });
}
void PrefsStore::set_list_width(float px) {
  update([&](Prefs& p) { prefs_edit::set_list_width(p, px); });
}
void PrefsStore::toggle_list_open() { update(prefs_edit::toggle_list_open); }
void PrefsStore::set_group_library(bool on) {
  update([&](Prefs& p) { prefs_edit::set_group_library(p, on); });
}
void PrefsStore::enable_group_library() { update(prefs_edit::enable_group_library); }

}  // namespace velmora
