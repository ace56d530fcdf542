#pragma once

// The root view of the main window: the title bar (page switch, list
// toggle, activity, title, status line, palette and menu buttons), the page
// body or the engine-not-running screen, the drop veil, and the dialog and
// notification layers. It handles the window-wide actions.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/dispatch.h"
#include "transcribe/queue.h"
#include "ui/layers.h"
#include "workspace/app_page.h"
#include "workspace/backend.h"
#include "workspace/parts.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velmora {

class AboutCard;
class AppModel;
class EngineDownScreen;
class LibraryPageApi;
class ReaderApi;
class TranscribePageApi;
namespace ui {
class ElidedLabel;
}

class Workspace : public QWidget, public ActionHandler {
  Q_OBJECT
 public:
  using Page = AppPage;

  // `model` may be null (tests of the frame over their own backend).
  explicit Workspace(AppModel* model, WorkspaceParts parts = {}, QWidget* parent = nullptr);
  ~Workspace() override;

  bool handleAction(ActionId action) override;

  // Reads the backend and refreshes every part of the frame.
  void refresh();

  Page page() const { return page_; }
  void setPage(Page page);
  // Where a shortcut takes the user: Transcribe; Library with its search;
  // Transcribe with the link entry; Library with the reader's find bar.
  enum class Target { Transcribe, LibrarySearch, LinkEntry, ReaderFind };
  void showWithTarget(Target target);

  void addFiles(const std::vector<std::string>& paths);
  void addDroppedFiles(const std::vector<std::string>& paths);
  void pasteLinks();
  void chooseFiles();
  // A job row's button (or a notice's) for the job `id`.
  void jobAction(JobAction action, std::int64_t id, const std::optional<std::string>& text,
                 const std::optional<std::string>& model);

  // The user closed the window: the quit flow runs and closes it when it may.
  void windowCloseRequested();

  void setDropVeil(bool shown);
  bool dropVeilShown() const;
  bool restartAfterQuit() const { return restart_after_quit_; }

  void pushToast(const ui::Toast& toast);
  ui::DialogLayer* dialogLayer() const { return dialogs_; }
  ui::ToastStack* toasts() const { return toasts_; }
  void openAbout();
  void openShortcuts();
  // The quit confirmation; `quit` continues quitting, `keep` cancels it.
  void openQuitConfirmation(const QString& body, std::function<void()> quit, std::function<void()> keep);

  QWidget* transcribePage() const { return transcribe_; }
  QWidget* libraryPage() const { return library_; }
  TranscribePageApi* transcribeApi() const;
  LibraryPageApi* libraryApi() const;
  AppModel* model() const { return model_; }
  WorkspaceBackend& backend() const { return *backend_; }
  const WorkspaceCommands& commands() const { return commands_; }

  // The file chooser; tests replace it. Returns the chosen paths.
  std::function<std::vector<std::string>(QWidget* parent)> choose_files_dialog;
  // The folder chooser (Preferences › Files); tests replace it. It answers
  // through `done` with the chosen paths, none when cancelled, and may
  // answer after the asking view has gone.
  using FolderChoice = std::function<void(std::vector<QString> paths)>;
  std::function<void(QWidget* parent, FolderChoice done)> choose_folder_dialog;

  // The workspace of a window (its central widget or a descendant).
  static Workspace* of(QWidget* window);

 signals:
  void pageChanged(velmora::Workspace::Page page);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTitleBar(QWidget* bar);
  void showTranscribe();
  void showLibrary();
  void placeLayers();
  // The status area beside the title bar's buttons, or on a row below them.
  void placeStatusArea(bool below);
  void quit(bool restart);
  void closeAfterQuit();
  // Drag events of the workspace and its children; true when taken.
  bool dragEvent(QEvent* event);
  void openMainMenu();
  void readerCommand(const std::function<void(ReaderApi&)>& run);
  void refreshAbout();

  AppModel* model_;
  std::unique_ptr<WorkspaceBackend> backend_;
  WorkspaceCommands commands_;
  Page page_ = Page::Transcribe;
  bool restart_after_quit_ = false;
  bool quitting_ = false;
  bool drop_veil_ = false;
  bool was_inactive_ = false;
  int drag_seq_ = 0;
  FrameData frame_;

  QWidget* transcribe_ = nullptr;
  QWidget* library_ = nullptr;
  QStackedWidget* body_ = nullptr;
  EngineDownScreen* engine_down_ = nullptr;
  QWidget* veil_ = nullptr;
  ui::DialogLayer* dialogs_ = nullptr;
  ui::ToastStack* toasts_ = nullptr;
  QPointer<AboutCard> about_;

  QToolButton* show_transcribe_ = nullptr;
  QToolButton* show_library_ = nullptr;
  QToolButton* toggle_list_ = nullptr;
  QToolButton* activity_ = nullptr;
  QProgressBar* activity_progress_ = nullptr;
  QLabel* activity_text_ = nullptr;
  QWidget* status_area_ = nullptr;
  QWidget* status_row_ = nullptr;
  QLabel* app_title_ = nullptr;
  QWidget* palette_words_ = nullptr;
  QToolButton* palette_ = nullptr;
  QWidget* title_bar_ = nullptr;
  ui::ElidedLabel* engine_status_ = nullptr;
  ui::ElidedLabel* queue_status_ = nullptr;
};

// The engine-not-running screen: heading and detail from the error text,
// and "Try Again".
class EngineDownScreen : public QWidget {
  Q_OBJECT
 public:
  explicit EngineDownScreen(QWidget* parent = nullptr);
  // `engine_said`: the engine's last standard-error line, or empty.
  void setError(const QString& error, const QString& engine_said = {});
  QString heading() const;
  QString detail() const;
  QString engineSaid() const;

 signals:
  void tryAgain();

 private:
  QLabel* heading_;
  QLabel* detail_;
  QLabel* said_;
};

}  // namespace velmora
