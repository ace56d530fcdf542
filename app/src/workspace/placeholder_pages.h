#pragma once

// Stand-ins for the pages until their own modules register them: they take
// focus where the real pages would and do nothing else.

#include <QWidget>

#include "workspace/pages.h"

class QLineEdit;

namespace velmora {

class TranscribePlaceholder : public QWidget, public TranscribePageApi {
  Q_OBJECT
 public:
  explicit TranscribePlaceholder(QWidget* parent = nullptr);
  void focusLinkEntry() override;

 private:
  QLineEdit* link_;
};

class LibraryPlaceholder : public QWidget, public LibraryPageApi {
  Q_OBJECT
 public:
  explicit LibraryPlaceholder(QWidget* parent = nullptr);
  void focusList() override;
  void focusSearch() override;
  void openFind() override {}
  bool undoNewestDelete() override { return false; }
  void toggleGrouping() override {}
  void regroupLibrary() override {}
  void toggleList() override;
  ReaderApi* reader() override { return nullptr; }

 private:
  QLineEdit* search_;
  QWidget* list_;
};

}  // namespace velmora
