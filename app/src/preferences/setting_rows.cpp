/*
 * Turns a preferences item into a row: setting_row() picks the control by the item's id, and
 * SettingRow puts it beside the title and description. Each control comes with a follow function
 * that sets it to the current state, and sync() runs that function whenever the row is to be
 * updated. Changes by the user take one of two ways: fields of Settings go as patches through the
 * links, while interface preferences go straight to PrefsStore. Neither way updates the control
 * from here; that is left to follow.
 */
#include "preferences/setting_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/prefs_store.h"
#include "model/app_model.h"
#include "preferences/pref_controls.h"
#include "prefs/prefs.h"
#include "text/languages.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

SettingRow::SettingRow(const ItemInfo& item, QWidget* control, std::function<void()> follow,
                       std::function<std::string()> describe)
    : PrefsRow(item.id), follow_(std::move(follow)), describe_(std::move(describe)) {
  auto* left = new QWidget;
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(2);
  lv->addWidget(text(qs(item.title), 0.875, 500));
  // An item with an empty description gets no label, and sync() then skips describe_ even if one
  // was given.
  if (!item.description.empty()) {
    description_ = muted_text(qs(item.description));
    lv->addWidget(description_);
  }
  setBody(ui::control_row(left, control));
}

void SettingRow::sync() {
  if (follow_) follow_();
  if (describe_ && description_) set_text(description_, qs(describe_()));
}

namespace {

// A control and what sets it to the state it shows.
template <class Control>
struct Bound {
  Control* control;
  // Holds the bare control pointer, so it must not be run once the control is gone.
  std::function<void()> follow;
};

// A switch that sends `set` when clicked and shows what `read` gives.
Bound<QCheckBox> make_bound_switch(const QString& name, std::function<bool()> read, std::function<void(bool)> set) {
  QCheckBox* s = make_switch(name, read());
  // Bound to clicked, not toggled: the setChecked() in follow would emit toggled and send the
  // state just read back as a change.
  QObject::connect(s, &QCheckBox::clicked, s, [set = std::move(set)](bool value) { set(value); });
  return {s, [s, read = std::move(read)] { s->setChecked(read()); }};
}

// A select that sends its value through `set` and shows what `read` gives.
Bound<QComboBox> make_bound_select(const QString& name, const std::vector<std::pair<std::string, std::string>>& options,
                                   std::function<std::string()> read, std::function<void(const std::string&)> set) {
  QComboBox* c = make_select(name, options, read());
  // activated is emitted only for a user's choice, so setCurrentIndex() in follow sends nothing.
  // The value sent is the item's data, not its label.
  QObject::connect(c, &QComboBox::activated, c,
                   [c, set = std::move(set)](int i) { set(c->itemData(i).toString().toStdString()); });
  // A value that matches no item gives index -1, which leaves the select with nothing chosen.
  return {c, [c, read = std::move(read)] { c->setCurrentIndex(c->findData(qs(read()))); }};
}

}  // namespace

SettingRow* setting_row(const ItemInfo& item, const RowLinks& links) {
  const std::string& id = item.id;
  // Copies the links, because the row's functions run long after this call and its reference
  // arguments have ended.
  auto now = [links] { return links.settings(); };
  auto settings_switch = [&](const QString& name, bool Settings::*flag, SettingField field) {
    return make_bound_switch(
        name,
        [now, flag] {
          auto s = now();
          // Without settings the switch shows off.
          return s && (*s).*flag;
        },
        [links, field](bool on) { links.send(flag_patch(field, on)); });
  };
  auto settings_select = [&](const QString& name, const std::vector<std::pair<std::string, std::string>>& options,
                             std::string Settings::*text, SettingField field) {
    return make_bound_select(
        name, options,
        [now, text] {
          auto s = now();
          // Without settings the value is the empty string, looked up among the options like any
          // other.
          return s ? (*s).*text : std::string();
        },
        [links, field](const std::string& value) { links.send(text_patch(field, value)); });
  };
  auto row = [&](auto bound, std::function<std::string()> describe = {}) {
    return new SettingRow(item, bound.control, std::move(bound.follow), std::move(describe));
  };

  if (id == "language") {
    std::vector<std::pair<std::string, std::string>> options;
    for (const LanguageChoice& c : language_choices("auto")) options.emplace_back(c.code, c.name);
    return row(settings_select("language-select", options, &Settings::language, SettingField::Language));
  }
  // Both ids drive the same field, Settings::tldr, so a change through one also shows in the other
  // at its next sync(). They differ in the switch's name, "tldr-switch" or "auto-tldr-switch", and
  // in the description, which changes with the state for "tldr" alone.
  if (id == "tldr" || id == "auto-tldr") {
    std::function<std::string()> describe;
    // Where the text goes follows the TLDR model.
    if (id == "tldr")
      describe = [now] {
        auto s = now();
        return tldr_destination_text(s ? s->tldrModel : std::string());
      };
    return row(settings_switch(qs(id + "-switch"), &Settings::tldr, SettingField::Tldr), std::move(describe));
  }
  if (id == "check-updates")
    return row(make_bound_switch(
        "check-updates-switch", [] { return current_prefs().check_updates; },
        [](bool on) { PrefsStore::instance().set_check_updates(on); }));
  if (id == "file-format") {
    std::vector<std::pair<std::string, std::string>> options;
    for (const Choice& c : file_format_choices("")) options.emplace_back(c.value, c.label);
    return row(settings_select("file-format-select", options, &Settings::fileFormat, SettingField::FileFormat));
  }
  if (id == "file-timestamps")
    return row(settings_switch("file-timestamps-switch", &Settings::fileTimestamps, SettingField::FileTimestamps));
  if (id == "group-library")
    return row(make_bound_switch(
        "group-library-switch", [] { return current_prefs().group_library; },
        [m = links.model](bool on) {
          // The store is written only on a real change, but switching on calls group_new() either
          // way. Switching off just stores the preference; no group is undone here.
          if (on != current_prefs().group_library) PrefsStore::instance().set_group_library(on);
          if (on && m) m->group_new();
        }));
  if (id == "light-dark")
    return row(make_bound_select(
        "appearance-select", {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}},
        [] { return std::string(appearance_name(current_prefs().appearance)); },
        [](const std::string& name) { PrefsStore::instance().set_appearance_by_name(name); }));
  if (id == "text-size") {
    std::vector<std::pair<std::string, std::string>> options;
    for (float size : kReaderSizes) {
      // The same function writes the option values and the current size, so the two match as text
      // and no floats are compared.
      std::string value = reader_size_value_text(size);
      options.emplace_back(value, value + " px");
    }
    return row(make_bound_select(
        "text-size-select", options, [] { return reader_size_value_text(current_prefs().reader_size); },
        [](const std::string& value) {
          // Text that can't be read as a size leaves the stored one unchanged.
          if (auto px = read_reader_size_text(value)) PrefsStore::instance().set_reader_size(*px);
        }));
  }
  if (id == "margin-timestamps")
    return row(make_bound_switch(
        "margin-timestamps-switch", [] { return current_prefs().timestamps; },
        [](bool on) { PrefsStore::instance().set_timestamps(on); }));
  if (id == "regroup-row") {
    QPushButton* button = outline_button("regroup", QString());
    QObject::connect(button, &QPushButton::clicked, button, [m = links.model] {
      // The preference is turned on before regroup_all(), so the model regroups a library already
      // marked as grouped.
      if (!current_prefs().group_library) PrefsStore::instance().enable_group_library();
      if (m) m->regroup_all();
    });
    auto follow = [button, m = links.model] {
      const bool running = m && m->grouping_running();
      button->setText(running ? "Grouping\u2026" : "Regroup");
      // While grouping runs the button reads "Grouping…" and is disabled, which prevents a second
      // start. Idle with settings it reads "Regroup" and is enabled; with no model or no settings
      // it reads "Regroup" but is disabled.
      button->setEnabled(!running && m && m->effective_settings().has_value());
      button->setProperty("busy", running);
    };
    // The button was made without text, so this first run gives it its label and state before the
    // row is shown.
    follow();
    return new SettingRow(item, button, follow);
  }
  // An id not handled above still gets its title and description, with a null control and an empty
  // follow that sync() skips.
  return new SettingRow(item, nullptr, {});
}

}  // namespace velmora::prefs_ui
