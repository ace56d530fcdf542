#include "parts_support.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "actions/key_filter.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora::test {

StandInTranscribePage::StandInTranscribePage(QWidget* parent) : QWidget(parent) {
  setObjectName("transcribe-page");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(32, 28, 32, 28);
  v->setSpacing(10);
  v->addWidget(ui::heading("Links", 0.875, 600, this));
  link_ = new QLineEdit(this);
  link_->setObjectName("link-input");
  link_->setPlaceholderText("Paste links to videos or podcasts");
  v->addWidget(link_);
  v->addWidget(ui::caption("Drop recordings or .md and .txt transcripts anywhere on the window.", this));
  v->addStretch(1);
}

void StandInTranscribePage::focusLinkEntry() { link_->setFocus(Qt::OtherFocusReason); }

StandInLibraryPage::StandInLibraryPage(QWidget* parent) : QWidget(parent) {
  setObjectName("library-page");
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  auto* left = new QWidget(this);
  left->setObjectName("library-list-column");
  left->setMaximumWidth(320);
  left->setMinimumWidth(140);
  auto* lv = new QVBoxLayout(left);
  search_ = new QLineEdit(left);
  search_->setObjectName("search-input");
  search_->setPlaceholderText("Search titles and every word");
  lv->addWidget(search_);
  auto* list = new QListWidget(left);
  list->setObjectName("library-list");
  // The key filter reads this property from the focused widget and its parents; without it the
  // list's own bindings would not act here.
  list->setProperty(kKeyContextProperty, "LibraryList");
  lv->addWidget(list, 1);
  list_ = left;
  h->addWidget(left, 1);
  auto* reader = new QWidget(this);
  reader->setObjectName("reader");
  reader->setProperty(kKeyContextProperty, "Reader");
  reader->setFocusPolicy(Qt::StrongFocus);
  auto* rv = new QVBoxLayout(reader);
  QLabel* hint = ui::muted("Choose a transcript to read it here.", reader);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  rv->addWidget(hint);
  h->addWidget(reader, 2);
}

void StandInLibraryPage::focusList() {
  // Looked up by name because list_ holds the whole column, search box included, and not the list
  // widget.
  if (auto* list = findChild<QListWidget*>("library-list")) list->setFocus(Qt::OtherFocusReason);
}

void StandInLibraryPage::focusSearch() { search_->setFocus(Qt::OtherFocusReason); }

// isVisible() is also false while the page itself is hidden, so a toggle at that moment leaves the
// column shown.
void StandInLibraryPage::toggleList() { list_->setVisible(!list_->isVisible()); }

WorkspaceParts frame_parts(std::unique_ptr<WorkspaceBackend> backend, Updates* updates) {
  WorkspaceParts parts = workspace_parts(updates);
  parts.transcribe_page = [](AppModel*, Workspace*) -> QWidget* { return new StandInTranscribePage; };
  parts.library_page = [](AppModel*, Workspace*) -> QWidget* { return new StandInLibraryPage; };
  // Set even when null, so a call without a backend passes an empty pointer on.
  parts.backend = std::move(backend);
  return parts;
}

}  // namespace velmora::test
