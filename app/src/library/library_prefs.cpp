/*
 * Gives the Library page one shared preferences object, made on first use as a thin layer over
 * PrefsStore and replaceable at run time. Nothing is cached in that layer: a read goes to
 * current_prefs() and a write goes to the store.
 */
#include "library/library_prefs.h"

#include <cmath>

#include "base/prefs_store.h"

namespace velmora {

double clamp_list_width(double px) {
  // NaN would pass both comparisons below and be returned, so it is caught first. Of the finite
  // values, 100 gives 260 and 900 gives 520.
  if (!std::isfinite(px)) return kListDefaultWidth;
  if (px < kListMinWidth) return kListMinWidth;
  if (px > kListMaxWidth) return kListMaxWidth;
  return px;
}

namespace {

// The application's preferences; every change is saved to prefs.json.
class StoreLibraryPrefs : public LibraryPrefs {
 public:
  bool list_open() const override { return current_prefs().list_open; }
  void set_list_open(bool open) override {
    // The store call flips the flag, so asking for the value it already has must do nothing.
    if (open != list_open()) PrefsStore::instance().toggle_list_open();
  }
  double list_width() const override { return clamp_list_width(current_prefs().list_width); }
  void set_list_width(double px) override { PrefsStore::instance().set_list_width(static_cast<float>(px)); }
  bool group_library() const override { return current_prefs().group_library; }
  void set_group_library(bool on) override { PrefsStore::instance().set_group_library(on); }
  std::vector<std::string> collapsed_groups() const override { return current_prefs().collapsed_groups; }
  void set_collapsed_groups(std::vector<std::string> names) override {
    PrefsStore::instance().update([&](Prefs& p) { p.collapsed_groups = std::move(names); });
  }
};

std::unique_ptr<LibraryPrefs>& slot() {
  static std::unique_ptr<LibraryPrefs> p = std::make_unique<StoreLibraryPrefs>();
  return p;
}

}  // namespace

LibraryPrefs& library_prefs() { return *slot(); }
void set_library_prefs(std::unique_ptr<LibraryPrefs> prefs) {
  // The former object is destroyed here, so a reference kept from library_prefs() must not be used
  // afterwards.
  slot() = prefs ? std::move(prefs) : std::make_unique<StoreLibraryPrefs>();
}

}  // namespace velmora
