#pragma once

// What the frame asks of the pages it hosts: each page widget implements
// its interface below (the workspace is given the pages' factories,
// workspace/parts.h).
//
// Keys: a pane sets its key context with the "keyContext" property
// ("LibraryList" on the list, "Reader" on the reader) and handles its own
// actions by implementing ActionHandler (actions/dispatch.h): the list takes
// SelectNext, SelectPrevious, FocusReader and DeleteTranscript; the reader
// takes DeleteTranscript, SelectTranscript, ClearSelection, CloseFind and
// InputCopy (its text selection). Pages dispatch with dispatch_action().

#include <QString>
#include <QWidget>

#include <cstdint>

namespace velmora {

class TranscribePageApi {
 public:
  virtual ~TranscribePageApi() = default;
  virtual void focusLinkEntry() = 0;
};

// The reader's commands; each runs only while a transcript is open.
class ReaderApi {
 public:
  virtual ~ReaderApi() = default;
  virtual bool hasTranscript() const = 0;
  virtual void copyTranscript() = 0;
  virtual void copyTldr() = 0;
  virtual void exportAs(const QString& format) = 0;  // "md" or "txt"
  virtual void openSource() = 0;
  virtual void generateTldr() = 0;
  virtual void findStep(int step) = 0;  // +1 next, -1 previous
};

class LibraryPageApi {
 public:
  virtual ~LibraryPageApi() = default;
  virtual void focusList() = 0;
  virtual void focusSearch() = 0;
  // The palette's "Search every word" item: the search input takes the text.
  virtual void setSearchText(const QString& /*text*/) {}
  virtual void openFind() = 0;
  // Undoes the newest pending delete; false when there is none.
  virtual bool undoNewestDelete() = 0;
  // Sets grouping to the opposite of the stored preference.
  virtual void toggleGrouping() = 0;
  virtual void regroupLibrary() = 0;
  // Shows or hides the list column (stored in the preferences).
  virtual void toggleList() = 0;
  virtual ReaderApi* reader() = 0;
  // Shows the Library's transcript in the reader (a job notice's button).
  virtual void openTranscript(std::int64_t /*id*/) {}
  // Settled enough for a scene to take its picture.
  virtual bool isReady() const { return true; }
  // The quit flow: purges every delete still waiting for its undo time,
  // before the engine is shut down.
  virtual void purgeAllPending() {}
};

}  // namespace velmora
