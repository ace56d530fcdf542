#pragma once

// The Transcribe page: the add area (drop well, links, the choices for new
// transcripts, the missing tools notice) beside or above the queue panel.
// It keeps no job data: it reads the application model on every change.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "transcribe/page_model.h"
#include "workspace/pages.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class AppModel;
class Workspace;
namespace ui {
class ElidedLabel;
}

namespace transcribe {

class QueuePanel;

class TranscribePage : public QWidget, public TranscribePageApi {
  Q_OBJECT
 public:
  // Below this window width the add area sits above the queue.
  static constexpr int kSplitWidth = 860;
  // The Files section of the Preferences page.

  TranscribePage(AppModel* model, Workspace* workspace, QWidget* parent = nullptr);
  ~TranscribePage() override;

  void focusLinkEntry() override;
  // Takes the link entry's text as links (Enter and "Add to Queue").
  void addLinks();
  // Reads the model and refreshes every part of the page.
  void refresh();
  // The same on the next turn of the event loop, once for any number of
  // calls before it.
  void scheduleRefresh();
  // Whether a refresh is waiting for the event loop (rows of a long queue
  // still being brought up to date).
  bool refreshDue() const { return refresh_due_; }
  bool narrow() const { return narrow_; }
  // Opens or closes a job row's details box.
  void toggleDetails(std::int64_t id);
  // The page's keyboard stops in reading order: the add area, then the queue.
  std::vector<QWidget*> tabStops() const;

  // Every settings patch the page makes passes here (the model by default).
  std::function<void(const Patch&)> patch_sink;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildAddArea();
  QWidget* buildChoices(QWidget* parent);
  void applyLayout();
  void refreshModelItems();
  void syncChoices();
  void refreshChoices();
  void scheduleShowSettings();
  void refreshMissingTools();
  void updateAddButton();
  void choose(ChoiceField field, const QString& value);
  void runAction(JobAction action, const Job& job, const std::optional<std::string>& spec);
  void sendPatch(const std::optional<Patch>& patch);
  void applyTabOrder();
  void scheduleTabOrder();
  // Scrolls the page so that a control the keyboard reached shows.
  void revealFocus(QWidget* now);

  AppModel* model_;
  QPointer<Workspace> workspace_;
  bool narrow_ = false;
  bool layout_known_ = false;
  std::set<std::int64_t> open_details_;
  std::vector<SelectItem> model_items_;
  std::vector<ToolStatus> missing_rows_;
  bool missing_built_ = false;
  bool tab_order_due_ = false;
  bool refresh_due_ = false;
  QTimer refresh_timer_;
  QMetaObject::Connection focus_watch_;

  QStackedLayout* modes_ = nullptr;
  QScrollArea* stacked_ = nullptr;
  QVBoxLayout* stacked_column_ = nullptr;
  QSplitter* split_ = nullptr;
  QScrollArea* add_scroll_ = nullptr;
  QVBoxLayout* add_holder_ = nullptr;
  QScrollArea* queue_scroll_ = nullptr;
  QVBoxLayout* queue_holder_ = nullptr;

  QWidget* add_content_ = nullptr;
  QLineEdit* link_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* loading_ = nullptr;
  QComboBox* model_select_ = nullptr;
  QComboBox* language_select_ = nullptr;
  QCheckBox* tldr_ = nullptr;
  QLabel* tldr_status_ = nullptr;
  QLabel* tldr_note_ = nullptr;
  QToolButton* choose_ = nullptr;
  QToolButton* saved_to_ = nullptr;
  ui::ElidedLabel* saved_to_text_ = nullptr;
  QVBoxLayout* missing_holder_ = nullptr;
  QFrame* missing_ = nullptr;
  QueuePanel* queue_ = nullptr;
};

// The Transcribe page of a workspace; none without a model.
QWidget* make_transcribe_page(AppModel* model, Workspace* workspace);

}  // namespace transcribe
}  // namespace velmora
