#pragma once

// A row of a Preferences page: the holder "item-{id}" that the page lays
// out. It is made once for the page and then follows the state in place,
// so its widgets (and with them focus and the scroll position) stay.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "prefs/preferences.h"
#include "protocol/records.h"

namespace velmora {

class AppModel;
class PreferencesCard;
class Workspace;

namespace prefs_ui {

// What the rows read and act through.
struct RowLinks {
  PreferencesCard* card = nullptr;  // the parent of the rows' menus and input dialogs
  QPointer<AppModel> model;
  QPointer<Workspace> workspace;

  // The effective settings, none without them (or without the model).
  std::optional<Settings> settings() const;
  // Sends one settings patch through the model.
  void send(const Patch& patch) const;
};

class PrefsRow : public QWidget {
 public:
  explicit PrefsRow(const std::string& id);
  // Sets the row's widgets to the current state.
  void follow();

 protected:
  // The row's widgets inside the holder.
  void setBody(QWidget* body);
  // Sets texts, states and the parts that come and go; never the row anew.
  virtual void sync() = 0;
};

// The row of one of the items page_groups() gives.
PrefsRow* make_row(const ItemInfo& item, const RowLinks& links);

}  // namespace prefs_ui
}  // namespace velmora
