#pragma once

// What the Library page and the transcript reader beside its list say to
// each other.
//
// The page tells the reader (ReaderPane):
//   showTranscript(id, terms)
//                    open transcript `id` (the reader loads it with
//                    `transcript` {id}) and mark the search terms; none
//                    clears the reader. The page calls it only when the
//                    selection or the terms changed.
//   setNarrow(flag)  the page shows the reader alone (below 700 px), so
//                    the reader offers its back action.
//   takeFocus()      the user confirmed a row: the reader takes the keys.
//   isLoading()      read by the page's settled check; changes nothing.
//   openFind()       the find-in-transcript command reached the page.
//
// The reader tells the page (ReaderHost), on the user-interface thread:
//   open_failed(id, not_found, message)  the `transcript` request for `id`
//                    failed; not_found when the engine answered with the
//                    code "not_found" (the transcript was deleted meanwhile).
//                    The page shows the notice and moves on.
//   delete_requested(id)  the user asked to delete the open transcript
//                    (the reader's menu); the page deletes it with undo.
//   back()           the reader's back action in the narrow layout: the
//                    page shows the list again.
//
// The pane is a QWidget parented to the page; the page owns it and never
// calls into it while laying out.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "workspace/pages.h"

namespace velmora {

class AppModel;

struct ReaderHost {
  std::function<void(std::int64_t id, bool not_found, const std::string& message)> open_failed;
  std::function<void(std::int64_t id)> delete_requested;
  std::function<void()> back;
};

class ReaderPane : public ReaderApi {
 public:
  // The pane's widget (usually the object itself).
  virtual QWidget* widget() = 0;
  virtual void showTranscript(std::optional<std::int64_t> id, const std::vector<TermView>& terms) = 0;
  virtual void setNarrow(bool narrow) = 0;
  virtual void takeFocus() = 0;
  virtual bool isLoading() const = 0;
  virtual void openFind() {}
};

}  // namespace velmora
