/*
 * Checks the small shared widgets and the workspace's own way of quitting, without an engine. The
 * first tests build icons, labels, tooltips and inputs directly and compare what a user would see,
 * including text from outside that looks like markup or carries direction marks. The later ones
 * put a workspace over a fake backend and replace its quit and update commands with counters. They
 * then set a running job or a ready update, trigger an action, and read from the counters and the
 * dialog layer which path was taken.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "parts_support.h"
#include "frame_support.h"
#include "outside_text.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

TEST(Icons, ThirtyThreeStrokeDrawingsAt24) {
  const QStringList& names = ui::icon_names();
  // Stops here on a wrong count, since front() and back() need a list that isn't empty.
  ASSERT_EQ(names.size(), 33);
  EXPECT_EQ(names.front(), "audio-lines");
  EXPECT_EQ(names.back(), "x");
  for (const QString& name : names) {
    QString path = ui::icon_path(name);
    EXPECT_EQ(path, ":/icons/" + name + ".svg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray svg = f.readAll();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 24 24\"")) << name.toStdString();
    EXPECT_TRUE(svg.contains("fill=\"none\"")) << name.toStdString();
    EXPECT_TRUE(svg.contains("stroke=\"currentColor\"")) << name.toStdString();
    QSvgRenderer r(svg);
    ASSERT_TRUE(r.isValid()) << name.toStdString();
    EXPECT_EQ(r.defaultSize(), QSize(24, 24));
    // Drawn in the colour asked for, and not blank.
    QImage img = ui::icon_pixmap(name, 24, QColor("#ff0000")).toImage();
    // A pixel counts when it is more than half opaque and clearly red, so faint smoothed edges are
    // left out. An icon that ignored the colour and came out black would count 0 and fail.
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        QColor c = img.pixelColor(x, y);
        if (c.alpha() > 128 && c.red() > 200 && c.green() < 60) ++red;
      }
    EXPECT_GT(red, 10) << name.toStdString();
  }
}

TEST(Icons, UnknownNamesFallThroughToTheKit) {
  EXPECT_EQ(ui::icon_path("plus"), ":/kit/plus.svg");
  EXPECT_EQ(ui::icon_path("no-such-icon"), "");
  EXPECT_TRUE(ui::icon_pixmap("no-such-icon", 16, Qt::black).isNull());
}

TEST(Pieces, SectionCaptionAndPaletteParts) {
  QLabel* body = ui::plain_label("<b>not bold</b>");
  QWidget* s = ui::section("Links", {body});
  EXPECT_EQ(body->textFormat(), Qt::PlainText);
  // Child widgets are listed in the order they were added, so the section's title has to come
  // before its body.
  EXPECT_EQ(s->findChildren<QLabel*>().first()->text(), "Links");
  QLabel* c = ui::caption("A caption");
  EXPECT_TRUE(c->wordWrap());
  EXPECT_EQ(c->textFormat(), Qt::PlainText);
  QLineEdit* input = ui::palette_input();
  EXPECT_EQ(input->placeholderText(), QString::fromUtf8("Type a command, a transcript's title, or paste links…"));
  QWidget* footer = ui::palette_footer();
  QStringList words;
  // The key caps are labels too; leaving them out by object name keeps just the words beside them.
  for (QLabel* l : footer->findChildren<QLabel*>())
    if (l->objectName() != "key-cap") words << l->text();
  EXPECT_EQ(words, (QStringList{"to move", "to run", "to close"}));
  QStringList caps;
  // Four caps go with three phrases, because both arrows belong to "to move".
  for (ui::KeyHint* k : footer->findChildren<ui::KeyHint*>()) caps << k->caps();
  EXPECT_EQ(caps, (QStringList{"↑", "↓", "Enter", "Esc"}));
  // These pieces were made without a parent, so the test has to delete them. The body label went
  // into the section and gets no delete of its own.
  delete s;
  delete c;
  delete input;
  delete footer;
}

// A folder, title or error that looks like markup shows as written, in the
// label and in its tooltip (an image tag once made Qt read /dev/zero on hover).
TEST(Pieces, OutsideTextIsShownAsPlainTextEverywhere) {
  for (const QString& markup : testing::markup_samples()) {
    const QString path = "/home/a/" + markup;
    ui::ElidedLabel elided;
    // A label this narrow has to shorten the path, while fullText() and the tooltip must still
    // give all of it.
    elided.resize(40, 20);
    elided.setFullText(path);
    EXPECT_EQ(elided.textFormat(), Qt::PlainText);
    EXPECT_EQ(elided.fullText(), path);
    // The tooltip may hold escaped text, so what a reader would see is compared, not the raw
    // string.
    EXPECT_EQ(testing::seen_text(elided.toolTip()), path) << elided.toolTip().toStdString();
    EXPECT_EQ(testing::seen_text(ui::plain_tip(markup + "\nsecond line")), markup + "\nsecond line");
    EXPECT_EQ(testing::seen_text(ui::plain_tip(markup.toStdString())), markup);

    std::unique_ptr<QLabel> labels[] = {
        std::unique_ptr<QLabel>(ui::plain_label(markup)), std::unique_ptr<QLabel>(ui::muted(markup)),
        std::unique_ptr<QLabel>(ui::caption(markup)), std::unique_ptr<QLabel>(ui::heading(markup, 1.0))};
    for (const auto& l : labels) EXPECT_EQ(testing::seen_label_text(l.get()), markup);
  }
  // Our own tooltips are left as they are.
  EXPECT_EQ(ui::plain_tip(QString("Copy (Ctrl+C)")), "Copy (Ctrl+C)");
}

// A right-to-left override can't turn "cod.exe" into "exe.doc", and a
// stack of marks is cut to a few, in labels, elided labels and tooltips.
TEST(Pieces, OutsideTextReadsInLogicalOrder) {
  // The character after "invoice" makes what follows display backwards, so this name would read as
  // "invoiceexe.doc". Removing it leaves "invoicecod.exe", the true order.
  const QString spoof = QString::fromUtf8("invoice\u202Ecod.exe");
  // A Z under 30 combining accents, of which the label keeps four.
  const QString zalgo = "Z" + QString(30, QChar(0x0301));
  ui::ElidedLabel elided;
  elided.setFullText(spoof);
  EXPECT_EQ(elided.fullText(), "invoicecod.exe");
  EXPECT_EQ(elided.toolTip(), "invoicecod.exe");
  std::unique_ptr<QLabel> label(ui::plain_label(spoof + " " + zalgo));
  EXPECT_EQ(label->text(), "invoicecod.exe Z" + QString(4, QChar(0x0301)));
  // shown() yields a single line: the newline becomes a space and the direction mark disappears,
  // giving "a bc". shown_text() keeps line breaks.
  EXPECT_EQ(ui::shown(std::string("a\nb\u2067c")), "a bc");
  EXPECT_EQ(ui::shown_text(QString("a\nb")), "a\nb");
}

TEST(Pieces, CustomContextInputStartsWithAWholeNumber) {
  QWidget host;
  host.show();
  // The sign and the leading zeros are dropped, so "+00128" becomes 128; text that is no number
  // falls back to 65536. The host owns both inputs.
  QLineEdit* e = ui::custom_context_input("+00128", &host);
  EXPECT_EQ(e->text(), "128");
  EXPECT_EQ(ui::custom_context_input("lots", &host)->text(), "65536");
}

// Runs the workspace with no model; what it shows comes from the fake backend, and the last step
// of quitting only adds to closed_.
class QuitOnCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The workspace takes the backend over, so a plain pointer is kept for changing its data. It
    // is valid only as long as the workspace lives.
    auto backend = std::make_unique<test::FakeBackend>();
    backend_ = backend.get();
    WorkspaceParts parts = test::frame_parts(std::move(backend));
    // The workspace's own quit path, without the quit module's flow.
    parts.commands.start_quit = nullptr;
    parts.commands.quit_close_step = [this](Workspace*) { ++closed_; };
    parts.commands.check_for_updates = [this](bool asked) { checks_.push_back(asked); };
    parts.commands.update_ready = [this] { return update_ready_; };
    ws_ = new Workspace(nullptr, std::move(parts), &window_);
    window_.setCentralWidget(ws_);
    window_.show();
  }
  test::FakeBackend* backend_;
  QMainWindow window_;
  Workspace* ws_;
  int closed_ = 0;
  // One entry for each update check, holding the flag that says whether the user asked for it.
  std::vector<bool> checks_;
  bool update_ready_ = false;
};

TEST_F(QuitOnCloseTest, ClosingTheWindowAsksWhileAJobRuns) {
  backend_->data.running = FrameData::Running{20, "20%", "Converting"};
  // Changing the backend's data is not enough; the workspace has to read it again before it knows
  // of the job.
  ws_->refresh();
  ws_->windowCloseRequested();
  EXPECT_TRUE(window_.isVisible());
  ASSERT_TRUE(ws_->dialogLayer()->isOpen());
  EXPECT_EQ(ws_->dialogLayer()->current()->objectName(), "quit-confirmation");
  // Keeping the job closes the question without quitting. The second close request must then ask
  // afresh, as an earlier answer isn't remembered.
  QTest::mouseClick(ws_->dialogLayer()->current()->findChild<QPushButton*>("keep-transcribing"), Qt::LeftButton);
  EXPECT_EQ(closed_, 0);
  ws_->windowCloseRequested();
  QTest::mouseClick(ws_->dialogLayer()->current()->findChild<QPushButton*>("quit-anyway"), Qt::LeftButton);
  EXPECT_EQ(closed_, 1);
}

TEST_F(QuitOnCloseTest, TheApplicationsOwnCloseIsLetThrough) {
  backend_->data.running = FrameData::Running{20, "20%", "Converting"};
  ws_->refresh();
  EXPECT_TRUE(window_.close());  // not the user's: no question
  EXPECT_FALSE(ws_->dialogLayer()->isOpen());
}

TEST_F(QuitOnCloseTest, QuitWithoutARunningJobClosesAtOnce) {
  ws_->handleAction(ActionId::Quit);
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(ws_->dialogLayer()->isOpen());
  // Tells a plain quit from a restart, which goes through the same closing step.
  EXPECT_FALSE(ws_->restartAfterQuit());
}

TEST_F(QuitOnCloseTest, RestartToUpdateChecksWhenNothingIsReady) {
  ws_->handleAction(ActionId::RestartToUpdate);
  // With no update ready the action turns into a check marked as asked for, and nothing closes.
  // Once one is ready, the same action quits and sets the restart mark.
  EXPECT_EQ(checks_, (std::vector<bool>{true}));
  EXPECT_EQ(closed_, 0);
  update_ready_ = true;
  ws_->handleAction(ActionId::RestartToUpdate);
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(ws_->restartAfterQuit());
}

}  // namespace
}  // namespace velmora
