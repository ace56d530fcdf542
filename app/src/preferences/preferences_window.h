#pragma once

// The Preferences dialog: a card in the main window's dialog layer holding
// a searchable page list (General, Files, AI & summaries, Appearance, Tools,
// Models) and the selected page. Only one is ever open; opening it again
// switches the open one to the asked page. Every control sends one
// single-field settings patch through the model, or changes prefs.json
// through the preferences store.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "preferences/page_rows.h"
#include "prefs/preferences.h"
#include "ui/layers.h"

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QListWidget;
class QScrollArea;
class QLabel;

namespace velmora {

class AppModel;
class Workspace;

// Opens the dialog at a page over the workspace.
void open_preferences(Workspace* workspace, PreferencesPage page);
// The page by its exact title; any other text opens General.
void open_preferences_named(Workspace* workspace, const std::string& title);

// The home folder used to shorten paths: HOME, else USERPROFILE, when valid UTF-8.
std::string home_dir();

class PreferencesCard : public ui::DialogCard {
  Q_OBJECT
 public:
  PreferencesCard(Workspace* workspace, AppModel* model, PreferencesPage page);

  void showPage(PreferencesPage page);
  PreferencesPage page() const { return static_cast<PreferencesPage>(page_); }
  // Builds the page anew from the current state: for another page, another
  // search or other items. A change of state alone updates the page in place
  // (deferred by refresh()).
  void rebuild();
  // Sizes from the workspace.
  void reframe();
  // The page list as a row of icons above the settings (a narrow window).
  bool compact() const { return compact_; }

  // The two input dialogs over the card.
  void openProviderModelDialog(Provider provider, ModelRowKind target, const QString& initial);
  void openCustomContextDialog(const QString& initial);
  // The open input overlay's input (tests), or null.
  QLineEdit* overlayInput() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void refresh();
  void restyle();
  void setCompact(bool compact);
  void fitPageStrip();
  void applySearch();
  std::string stateSignature() const;
  // What decides the page's rows: the page, the search and the items that
  // match it (the TLDR item's description names the TLDR model's provider).
  std::string structureSignature() const;
  // Sets every row of the page to the state; the rows stay.
  void updateInPlace();
  QWidget* buildPage(int index);
  prefs_ui::RowLinks rowLinks();

  QPointer<Workspace> workspace_;
  // Only compared, never used: the workspace this card filters events of.
  const QObject* watched_workspace_ = nullptr;
  QPointer<AppModel> model_;
  int page_ = 0;  // the shown page's row in the page list
  QWidget* body_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListWidget* pages_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* left_ = nullptr;
  QBoxLayout* frame_box_ = nullptr;  // the page list beside or above the settings
  QBoxLayout* side_box_ = nullptr;   // the search beside or above the page list
  QPushButton* close_ = nullptr;
  bool compact_ = false;
  bool arranged_ = false;
  int built_page_ = -1;
  std::string signature_;
  std::string structure_;
  // The items of the shown page, in order.
  std::vector<QPointer<prefs_ui::PrefsRow>> shown_;
  bool refresh_pending_ = false;
  QPointer<QWidget> overlay_;
};

}  // namespace velmora
