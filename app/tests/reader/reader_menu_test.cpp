// The reader's popup menus as a user meets them: right clicks through the
// window, keys through the platform while a menu is up.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "library/reader_body.h"
#include "library/reader_display.h"
#include "library/reader_header.h"
#include "reader_fixture.h"
#include "text/libtext.h"

namespace velmora {
namespace {

// The items' labels, "A | B"; the shortcut text is display only.
std::string labels(const QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text().section('\t', 0, 0);
  return out.join(" | ").toStdString();
}

class ReaderMenus : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    // Counted instead of written to the preferences.
    saved_ = reader_display();
    reader_display().toggle_timestamps = [this] { ++timestamp_toggles_; };
    reader_display().toggle_minimap = [this] { ++minimap_toggles_; };
  }
  void TearDown() override {
    reader_display() = saved_;
    ReaderFixture::TearDown();
  }

  // Runs `open`, which pops a menu up and blocks while it is open, and
  // hands the menu to `inside` once it shows. False when none opened.
  bool whileMenuOpen(const std::function<void()>& open, const std::function<void(QMenu*)>& inside) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (seen || !menu || !menu->isVisible()) return;
      seen = true;
      poll.stop();
      inside(menu);
      if (menu->isVisible()) menu->close();  // never leave the test blocked in it
    });
    poll.start();
    open();
    testing::wait_until([&] { return seen; }, std::chrono::milliseconds(500));
    poll.stop();
    return seen;
  }

  // A right click as the platform delivers it, at a point of `w`.
  std::function<void()> rightClick(QWidget* w, QPoint p) {
    return [this, w, p] {
      QTest::mouseClick(window_->windowHandle(), Qt::RightButton, Qt::NoModifier, w->mapTo(window_.get(), p));
    };
  }

  QWidget* viewport() const { return page_->body()->viewport(); }

  // A point on the first paragraph's first line, in the viewport.
  QPoint paragraphWord() {
    auto rect = page_->body()->itemRect(1);
    EXPECT_TRUE(rect);
    return rect ? QPoint(viewport()->width() / 2, rect->top() + 12) : QPoint();
  }

  ReaderDisplay saved_;
  int timestamp_toggles_ = 0;
  int minimap_toggles_ = 0;
};

TEST_F(ReaderMenus, ARightClickAnywhereInTheTextOpensTheTextMenu) {
  open(recent().front().id);  // has a TLDR
  QWidget* vp = viewport();
  QWidget* title = child<QLabel>("reader-title");
  QWidget* tldr = page_->headerItem()->tldrText();
  auto para = page_->body()->itemRect(2);
  ASSERT_TRUE(para);
  const struct {
    const char* where;
    QWidget* widget;
    QPoint point;
  } cases[] = {
      {"a paragraph word", vp, paragraphWord()},
      {"the title", title, QPoint(20, title->height() / 2)},
      {"the TLDR text", tldr, QPoint(20, 8)},
      {"the margin beside a paragraph", vp, QPoint(8, para->top() + 12)},
  };
  for (const auto& c : cases) {
    std::string items;
    EXPECT_TRUE(whileMenuOpen(rightClick(c.widget, c.point), [&](QMenu* menu) { items = labels(menu); })) << c.where;
    EXPECT_EQ(items, "Select All Text | Copy Transcript | Copy TLDR") << c.where;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.where;
  }
}

TEST_F(ReaderMenus, WithASelectionTheMenuOffersAndCopiesIt) {
  open(recent().front().id);
  const TranscriptView view = *page_->state().doc()->transcript;
  TldrText* tldr = page_->headerItem()->tldrText();
  const QPoint word = paragraphWord();
  const struct {
    const char* what;
    std::function<void()> select;
    std::function<QString()> expected;
  } cases[] = {
      {"a word of the body", [&] { QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, word); },
       [&] { return page_->body()->selectedText(); }},
      {"a word of the TLDR", [&] { QTest::mouseDClick(tldr, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8)); },
       [&] { return tldr->selectedText(); }},
      {"the whole transcript",
       [&] {
         page_->takeFocus();
         key(Qt::Key_A, Qt::ControlModifier);
       },
       [&] { return QString::fromStdString(transcript_text(view.paragraphs, false)); }},
  };
  for (const auto& c : cases) {
    page_->handleAction(ActionId::ClearSelection);
    c.select();
    const QString expected = c.expected();
    ASSERT_FALSE(expected.isEmpty()) << c.what;
    QApplication::clipboard()->clear();
    std::string items;
    EXPECT_TRUE(whileMenuOpen(rightClick(viewport(), word), [&](QMenu* menu) {
      items = labels(menu);
      QAction* copy = menu->actions().value(0);
      ASSERT_NE(copy, nullptr);
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(copy).center());
    })) << c.what;
    EXPECT_EQ(items, "Copy Selection | Select All Text | Copy Transcript | Copy TLDR") << c.what;
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected.toStdString()) << c.what;
  }
}

TEST_F(ReaderMenus, AnOpenMenuTakesTheKeysAndEscClosesIt) {
  open(recent().front().id);
  const struct {
    const char* menu;
    std::function<void()> open;
  } cases[] = {
      {"the text menu", rightClick(viewport(), paragraphWord())},
      {"More", [&] { QTest::mouseClick(child<QToolButton>("reader-menu"), Qt::LeftButton); }},
      {"Export", [&] { QTest::mouseClick(child<QToolButton>("export"), Qt::LeftButton); }},
  };
  for (const auto& c : cases) {
    page_->takeFocus();
    bool open_after_letters = false, closed_by_escape = false;
    EXPECT_TRUE(whileMenuOpen(c.open, [&](QMenu* menu) {
      // Keys come to the menu's own window while it has the keyboard.
      for (Qt::Key k : {Qt::Key_T, Qt::Key_M, Qt::Key_Delete}) QTest::keyClick(menu->windowHandle(), k);
      open_after_letters = menu->isVisible();
      QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
      closed_by_escape = !menu->isVisible();
    })) << c.menu;
    EXPECT_TRUE(open_after_letters) << c.menu;
    EXPECT_TRUE(closed_by_escape) << c.menu;
    EXPECT_EQ(timestamp_toggles_, 0) << c.menu;
    EXPECT_EQ(minimap_toggles_, 0) << c.menu;
    EXPECT_EQ(deletes_, 0) << c.menu;
  }
  // With no menu up the reader's keys work as before.
  page_->takeFocus();
  key(Qt::Key_T);
  key(Qt::Key_M);
  EXPECT_EQ(timestamp_toggles_, 1);
  EXPECT_EQ(minimap_toggles_, 1);
}

}  // namespace
}  // namespace velmora
