#pragma once

// The Library page: the searchable list of transcripts beside the reader.
// It keeps the core page state, sends the listing, search, delete, undo and
// purge requests through the model's client, and lays out the empty state,
// the narrow one-pane layout, the list's slide and the resizable split.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/dispatch.h"
#include "client/client.h"
#include "library/page_state.h"
#include "library/reader_pane.h"
#include "model/timers.h"
#include "protocol/records.h"
#include "workspace/pages.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QGraphicsOpacityEffect;
class QTimer;

namespace velmora {

class AppModel;
class LibraryListView;
class LibraryRowsModel;
class Workspace;

namespace ui {
class ElidedLabel;
class Spinner;
}  // namespace ui

class LibraryPageView : public QWidget, public LibraryPageApi, public ActionHandler {
  Q_OBJECT
 public:
  LibraryPageView(AppModel* model, Workspace* workspace, QWidget* parent = nullptr);
  ~LibraryPageView() override;

  // LibraryPageApi
  void focusList() override;
  void focusSearch() override;
  void openFind() override;
  bool undoNewestDelete() override;
  void toggleGrouping() override;
  void regroupLibrary() override;
  void toggleList() override;
  ReaderApi* reader() override { return reader_; }
  void openTranscript(std::int64_t id) override;
  bool isReady() const override;
  void purgeAllPending() override;

  bool handleAction(ActionId action) override;

  // The page's operations.
  void reload();
  void loadMore();
  void scheduleSearch();
  void runSearch();
  void setSearchText(const QString& text) override;
  void clearSearch();
  void setGrouping(bool on);
  void regroup();
  void deleteTranscript(std::int64_t id, const std::string& title);
  void undoDelete(std::int64_t id);

  const library::LibraryPageState& state() const { return st_; }
  bool narrow() const;
  bool emptyShown() const;
  bool listMotionRunning() const { return motion_start_.has_value(); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sends one typed request (`send` gets the client) and hands its outcome
  // to `done(page, outcome)` on the UI thread while the page exists; with no
  // client the outcome is Stopped.
  template <class Send, class Done>
  void ask(Send send, Done done);
  void fetchPage(std::shared_ptr<library::ListingFetch> fetch, std::int64_t offset);
  void reloadDone(std::uint64_t generation);
  void listingReply(std::uint64_t generation, library::ListingAnswer answer, bool more);
  void searchReply(std::uint64_t seq, CallResult<SearchPage> got);
  void deleteReply(std::int64_t id, std::string title, CallResult<Unit> got);
  void purgeIds(const std::vector<std::int64_t>& ids);
  void startPurgeTicker();
  void purgeTick();
  void openFailed(std::int64_t id, bool not_found, const std::string& message);
  void confirmRow();
  void withConsent(std::function<void()> then);
  void toggleFold(int group_index);
  void commitWidth();

  // Brings the lists, texts and reader in line with the state; `rows`
  // false when only the selection changed.
  void sync(bool rows = true);
  void refreshTexts();
  void relayout();
  void modelChanged();

  AppModel* model_;
  QPointer<Workspace> workspace_;
  library::LibraryPageState st_;
  Timers* timers_;

  // The last view handed to the lists and the reader.
  std::vector<TermView> terms_;
  ListKind kind_ = ListKind::Recent;
  bool grouped_shown_ = false;
  // The listing the plain model holds, while it holds the recent entries.
  std::optional<std::uint64_t> plain_epoch_;
  std::optional<std::int64_t> scrolled_to_;
  std::optional<std::pair<std::optional<std::int64_t>, std::vector<TermView>>> reader_target_;
  bool reader_shown_ = false;
  bool focus_reader_ = false;
  bool consent_given_ = false;
  bool had_client_ = false;
  bool reloading_ = false;
  int stale_retries_ = 0;
  static constexpr int kStaleRetries = 1;
  bool reload_again_ = false;
  std::uint64_t reload_fetch_ = 0;  // the generation of the running reload
  bool apply_width_ = true;
  std::optional<Timers::Instant> motion_start_;
  std::optional<Timers::Instant> last_group_build_;
  bool motion_opening_ = false;
  double pending_width_ = 0;

  TaskSlot search_task_;
  TaskSlot purge_task_;
  TaskSlot width_task_;
  QTimer* frame_timer_;

  QStackedWidget* body_;
  QWidget* empty_;
  QWidget* content_;
  QSplitter* split_;
  QWidget* clip_;
  QWidget* panel_;
  QLineEdit* search_;
  ui::Spinner* spinner_;
  ui::ElidedLabel* primary_;
  ui::ElidedLabel* secondary_;
  QPushButton* retry_;
  QToolButton* toggle_groups_;
  QStackedWidget* lists_;
  QGraphicsOpacityEffect* dim_;
  LibraryListView* plain_;
  LibraryRowsModel* plain_model_;
  QWidget* groups_box_;
  LibraryListView* grouped_;
  LibraryRowsModel* grouped_model_;
  ReaderPane* reader_;
};

// The Library page of a workspace; none without a model.
QWidget* make_library_page(AppModel* model, Workspace* workspace);

}  // namespace velmora
