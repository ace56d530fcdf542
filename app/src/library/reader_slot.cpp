// The reader factory slot and the stand-in pane used until the reader
// registers itself.
#include <QLabel>
#include <QVBoxLayout>

#include "actions/key_filter.h"
#include "library/reader_seam.h"
#include "ui/pieces.h"

namespace velmora {

namespace {

// Keeps one process-wide reader factory and supplies a pane that only shows a hint and remembers
// the last id it was given. The slot is a function-local static, built on first use, so setting it
// during static initialisation elsewhere does not depend on file order.
ReaderFactory& factory_slot() {
  static ReaderFactory f;
  return f;
}

class PlaceholderReader final : public QWidget, public ReaderPane {
 public:
  explicit PlaceholderReader(QWidget* parent) : QWidget(parent) {
    setObjectName("reader");
    setProperty(kKeyContextProperty, "Reader");
    setFocusPolicy(Qt::StrongFocus);
    auto* v = new QVBoxLayout(this);
    hint_ = ui::muted("Choose a transcript to read it here.", this);
    hint_->setAlignment(Qt::AlignCenter);
    v->addWidget(hint_);
  }

  QWidget* widget() override { return this; }
  void showTranscript(std::optional<std::int64_t> id, const std::vector<TermView>&) override { id_ = id; }
  void setNarrow(bool) override {}
  void takeFocus() override { setFocus(Qt::OtherFocusReason); }
  // Nothing is ever requested here, so the page's settled check has no load to wait for.
  bool isLoading() const override { return false; }

  // Follows the id alone: true after showTranscript(8), false again after nullopt, though the hint
  // stays on screen throughout.
  bool hasTranscript() const override { return id_.has_value(); }
  void copyTranscript() override {}
  void copyTldr() override {}
  void exportAs(const QString&) override {}
  void openSource() override {}
  void generateTldr() override {}
  void findStep(int) override {}

 private:
  QLabel* hint_;
  std::optional<std::int64_t> id_;
};

}  // namespace

void set_reader_factory(ReaderFactory factory) { factory_slot() = std::move(factory); }
// Returns the slot itself, so a held reference sees a later set_reader_factory call.
const ReaderFactory& reader_factory() { return factory_slot(); }

// The Qt parent deletes the pane; with a null parent the caller must.
ReaderPane* make_placeholder_reader(QWidget* parent) { return new PlaceholderReader(parent); }

}  // namespace velmora
