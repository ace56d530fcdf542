#pragma once

// The reader beside the Library page's list: one transcript with its header
// bar, find bar, body and minimap (or tick rail), or the error, loading or
// empty state. The decisions live in readerview::ReaderState; this page
// sends the requests, shows the state and routes the reader's actions.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "actions/dispatch.h"
#include "library/reader_pane.h"
#include "reader/minimap_model.h"
#include "reader/reader_state.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QUrl;

namespace velmora {

class AppModel;
class MinimapView;
class ReaderBody;
class ReaderHeaderItem;
class TickRail;

// The desktop operations behind export and open-source; tests replace them.
struct ReaderDesktop {
  std::function<void(const QUrl& url)> open_url;
  // A new path in `folder` with the suggested name; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& folder, const QString& name)> save_path;
};
ReaderDesktop& reader_desktop();
// The media type of a file by its content.
std::string reader_content_type(const std::string& path);

class ReaderPage final : public QWidget, public ReaderPane, public ActionHandler {
  Q_OBJECT
 public:
  ReaderPage(AppModel* model, ReaderHost host, QWidget* parent = nullptr);
  ~ReaderPage() override;

  // ReaderPane
  QWidget* widget() override { return this; }
  void showTranscript(std::optional<std::int64_t> id, const std::vector<TermView>& terms) override;
  void setNarrow(bool narrow) override;
  void takeFocus() override;
  bool isLoading() const override { return state_.loading() || state_.load_pending(); }

  // ReaderApi
  bool hasTranscript() const override { return state_.doc() != nullptr; }
  void copyTranscript() override;
  void copyTldr() override;
  void exportAs(const QString& format) override;
  void openSource() override;
  void generateTldr() override;
  void findStep(int step) override;

  bool handleAction(ActionId action) override;

  // Operations of the page's own controls.
  void openFind();
  void closeFind();
  // Writes the find input's text as if typed.
  void setFindQuery(const QString& text);
  void loadTranscript();
  void goToTick(std::size_t k);

  const readerview::ReaderState& state() const { return state_; }
  ReaderBody* body() const { return body_; }
  MinimapView* minimap() const { return minimap_; }
  ReaderHeaderItem* headerItem() const { return header_item_; }
  bool wide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(const readerview::Effects& e);
  void refresh();
  void refreshHeaderItem();
  void placeRail();
  void syncTldrView();
  void findQueryChanged(std::string text);
  void sendLoad(std::uint64_t ticket);
  void loaded(std::int64_t id, std::uint64_t ticket, readerview::LoadResult result);
  void openSourceAt(std::int64_t seconds);
  void timecodeClicked(double start);
  void open(const readerview::OpenPlan& plan);
  void showContextMenu(const QPoint& pos);
  void showReaderMenu();
  void showExportMenu();
  void notice(const std::string& title);
  void copyAll();
  bool tldrJobOpen() const;

  AppModel* model_;
  ReaderHost host_;
  readerview::ReaderState state_;
  bool narrow_ = false;
  bool in_palette_change_ = false;
  std::string header_key_;

  QStackedWidget* stack_;
  QLabel* error_text_;
  QWidget* doc_page_;
  QToolButton* back_;
  QToolButton* copy_main_;
  QToolButton* export_;
  QToolButton* open_source_;
  QLabel* header_count_;
  QCheckBox* timestamps_;
  QToolButton* find_;
  QToolButton* menu_;
  QWidget* find_bar_;
  QWidget* find_rule_;
  QLineEdit* find_input_;
  QAction* find_icon_;
  QLabel* find_count_;
  ReaderBody* body_;
  ReaderHeaderItem* header_item_;
  TickRail* rail_;
  MinimapView* minimap_;
  // The document the minimap model was built from.
  DocumentHandle minimap_doc_;
  std::shared_ptr<const readerview::MinimapModel> minimap_model_;
  std::shared_ptr<const readerview::MinimapText> minimap_text_;
};

// The reader pane as a child of `parent`; the Library page makes one.
ReaderPane* make_reader(AppModel* model, ReaderHost host, QWidget* parent);

}  // namespace velmora
