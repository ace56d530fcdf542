// A theme or appearance switch while the window is open looks the same as
// a window started in the new colours: every page and layer is put in a
// state, grabbed, switched, grabbed again and compared with a fresh window.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "startup/app_start.h"
#include "actions/menus.h"
#include "appearance/appearance.h"
#include "frame_support.h"
#include "library/library_page.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "base/prefs_store.h"
#include "protocol/records.h"
#include "transcribe/transcribe_page.h"
#include "ui/icons.h"
#include "shell_support.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

struct Look {
  const char* family;
  const char* mode;
  // Through the desktop's colour scheme (appearance "System") rather than
  // the stored choice.
  bool desktop = false;
};

QString look_name(const Look& l) {
  return QString("%1-%2%3").arg(l.family, l.mode, l.desktop ? "-desktop" : "").toLower();
}

// The appearance as the program keeps it, over a desktop whose colour
// scheme the test sets.
struct Looks {
  std::optional<bool> desktop_dark;
  LiveAppearance appearance{[this] { return desktop_dark; }};

  // Switches the way the Preferences do: the stored choice changes and
  // everything that follows the preferences reacts in its own order.
  void apply(const Look& l) {
    const bool dark = std::string_view(l.mode) == "dark";
    Prefs p = current_prefs();
    p.theme = l.family;
    p.appearance = l.desktop ? Appearance::System : dark ? Appearance::Dark : Appearance::Light;
    if (l.desktop) desktop_dark = dark;
    if (!(p == current_prefs())) PrefsStore::instance().replace(p);
    // As the desktop portal's change signal does.
    if (l.desktop) appearance.apply();
    for (int i = 0; i < 5; ++i) {
      QApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }
};

// One main window over the demo engine, as the program builds it; with
// `engine_down` its frame reports an engine that failed to start.
struct Window {
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
  Workspace* ws = nullptr;

  Window(DemoMode mode, int width, bool engine_down) {
    AppModel::Options options;
    options.source = EngineSource::demo_mode(mode);
    model = std::make_unique<AppModel>(std::move(options));
    window = std::make_unique<QMainWindow>();
    window->setMinimumSize(360, 420);
    std::unique_ptr<WorkspaceBackend> backend;
    if (engine_down) {
      auto fake = std::make_unique<test::FakeBackend>();
      fake->data.engine = workspace::EngineStatus::Failed;
      fake->data.error = "The engine could not start: velmora-engine was not found";
      backend = std::move(fake);
    }
    WorkspaceParts parts = workspace_parts();
    parts.backend = std::move(backend);
    ws = new Workspace(model.get(), std::move(parts), window.get());
    window->setCentralWidget(ws);
    build_menu_bar(window->menuBar());
    window->resize(width, 720);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    model->start_engine();
    EXPECT_TRUE(testing::wait_until([&] { return model->ready(); }));
    if (engine_down) ws->refresh();
    testing::spin(std::chrono::milliseconds(100));
  }
  ~Window() {
    model->set_quitting();
    window.reset();
    model->finish_shutdown(std::chrono::milliseconds(500));
  }
  LibraryPageView* library() const { return dynamic_cast<LibraryPageView*>(ws->libraryPage()); }
  ReaderPage* reader() const { return window->findChild<ReaderPage*>("reader"); }

  void showLibrary() {
    ws->setPage(Workspace::Page::Library);
    ASSERT_TRUE(testing::wait_until([&] { return library()->isReady() && !library()->listMotionRunning(); }));
  }
  void openTranscript(int n) {
    showLibrary();
    const auto& items = library()->state().list.recent_list.items;
    ASSERT_GE(items.size(), static_cast<std::size_t>(n));
    library()->openTranscript(items[static_cast<std::size_t>(n) - 1].id);
    ASSERT_TRUE(testing::wait_until([&] {
      ReaderPage* r = reader();
      return r && r->hasTranscript() && !r->isLoading() && !library()->listMotionRunning();
    }));
  }
  void find(const QString& query) {
    reader()->openFind();
    reader()->setFindQuery(query);
  }
};

// A state of the window to compare in; `target` names a popup to grab
// instead of the window.
struct Scene {
  const char* name;
  DemoMode mode = DemoMode::Still;
  int width = 1100;
  std::function<void(Window&)> open{};
  bool engine_down = false;
  std::function<QWidget*(Window&)> target{};
};

void show_transcribe(Window& w) { w.ws->setPage(Workspace::Page::Transcribe); }

QMenu* file_menu(Window& w) { return w.window->menuBar()->actions().value(0)->menu(); }

const Scene kScenes[] = {
    {.name = "transcribe", .open = show_transcribe},
    {.name = "transcribe-empty", .mode = DemoMode::Empty, .open = show_transcribe},
    {.name = "transcribe-missing", .mode = DemoMode::Missing, .open = show_transcribe},
    {.name = "transcribe-model", .mode = DemoMode::Model, .open = show_transcribe},
    {.name = "transcribe-narrow", .width = 640, .open = show_transcribe},
    {.name = "queue-failed",
     .open =
         [](Window& w) {
           show_transcribe(w);
           auto* page = w.ws->findChild<transcribe::TranscribePage*>();
           for (const Job& job : w.model->jobs())
             if (job.state == JobState::Failed) {
               page->toggleDetails(job.id);
               break;
             }
         }},
    {.name = "library", .open = [](Window& w) { w.showLibrary(); }},
    {.name = "library-empty", .mode = DemoMode::Empty, .open = [](Window& w) { w.showLibrary(); }},
    {.name = "search",
     .open =
         [](Window& w) {
           w.showLibrary();
           w.library()->setSearchText("cache");
           ASSERT_TRUE(testing::wait_until([&] { return w.library()->state().answered_seq > 0; }));
           testing::spin(std::chrono::milliseconds(400));
         }},
    {.name = "groups",
     .open =
         [](Window& w) {
           w.showLibrary();
           w.library()->setGrouping(true);
           testing::spin(std::chrono::milliseconds(300));
         }},
    {.name = "reader-find",
     .open =
         [](Window& w) {
           w.openTranscript(1);
           w.find("cache");
         }},
    {.name = "reader-rail",
     .width = 640,
     .open =
         [](Window& w) {
           w.openTranscript(1);
           w.find("cache");
         }},
    {.name = "reader-untimed", .open = [](Window& w) { w.openTranscript(8); }},
    {.name = "palette",
     .open =
         [](Window& w) {
           w.showLibrary();
           w.ws->handleAction(ActionId::OpenPalette);
         }},
    {.name = "notification",
     .open =
         [](Window& w) {
           w.showLibrary();
           w.model->notify_plain("No links on the clipboard");
         }},
    {.name = "about", .open = [](Window& w) { w.ws->handleAction(ActionId::ShowAbout); }},
    {.name = "shortcuts", .open = [](Window& w) { w.ws->handleAction(ActionId::ShowShortcuts); }},
    {.name = "quit",
     .open =
         [](Window& w) {
           w.ws->openQuitConfirmation(
               "A transcription is running.", [] {}, [] {});
         }},
    {.name = "preferences", .open = [](Window& w) { open_preferences_named(w.ws, "Appearance"); }},
    {.name = "preferences-general", .open = [](Window& w) { open_preferences_named(w.ws, "General"); }},
    {.name = "preferences-files", .open = [](Window& w) { open_preferences_named(w.ws, "Files"); }},
    {.name = "preferences-ai", .open = [](Window& w) { open_preferences_named(w.ws, "AI & summaries"); }},
    {.name = "preferences-tools", .open = [](Window& w) { open_preferences_named(w.ws, "Tools"); }},
    {.name = "preferences-models", .open = [](Window& w) { open_preferences_named(w.ws, "Models"); }},
    {.name = "drop-veil", .open = [](Window& w) { w.ws->setDropVeil(true); }},
    {.name = "engine-down", .open = [](Window&) {}, .engine_down = true},
    {.name = "menu",
     .open = [](Window& w) { QTest::mouseClick(w.ws->findChild<QToolButton*>("main-menu"), Qt::LeftButton); },
     .target = [](Window& w) -> QWidget* { return w.ws->findChild<QMenu*>("app-menu"); }},
    // The menu bar's menus are built once and live through every switch.
    {.name = "file-menu",
     .open = [](Window& w) { file_menu(w)->popup(w.window->mapToGlobal(QPoint(10, 24))); },
     .target = [](Window& w) -> QWidget* { return file_menu(w); }},
};

struct Switch {
  Look from, to;
};

const Switch kSwitches[] = {
    {{"Velmora", "light"}, {"Velmora", "dark"}},
    {{"Velmora", "dark"}, {"Forest", "dark"}},
    {{"Fjord", "light", true}, {"Fjord", "dark", true}},
    {{"Plum", "dark", true}, {"Plum", "light", true}},
};

QImage grab(Window& w, const Scene& scene, bool opened = true) {
  for (int i = 0; i < 5; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
  testing::spin(std::chrono::milliseconds(150));
  QWidget* target = scene.target && opened ? scene.target(w) : w.window.get();
  EXPECT_TRUE(target) << scene.name << ": nothing to grab";
  if (!target) return {};
  // What is on the screen, not a fresh render: a part that paints right
  // but is not repainted after a switch shows there.
  return target->screen()->grabWindow(target->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool differs(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) > 12 || std::abs(qGreen(a) - qGreen(b)) > 12 || std::abs(qBlue(a) - qBlue(b)) > 12;
}

// The named widget a point lies in, for telling which part kept its
// colours.
std::string part_at(QWidget* window, QPoint p) {
  QWidget* w = window->childAt(p);
  std::string path;
  for (int depth = 0; w && w != window && depth < 3; w = w->parentWidget()) {
    if (w->objectName().isEmpty()) continue;
    path = w->objectName().toStdString() + (path.empty() ? "" : "/" + path);
    ++depth;
  }
  return path.empty() ? std::string(window->childAt(p) ? window->childAt(p)->metaObject()->className() : "window")
                      : path;
}

class LiveThemeTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    QApplication::setCursorFlashTime(0);
    saved_ = current_prefs();
    // From here on the appearance follows the stored preferences.
    looks_.appearance.apply(true);
  }
  void TearDown() override {
    looks_.desktop_dark = std::nullopt;
    PrefsStore::instance().replace(saved_);
    looks_.appearance.apply(true);
    QApplication::setCursorFlashTime(1000);
  }
  // The scenes change preferences (grouping): they are saved in here.
  QTemporaryDir config_;
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path().toStdString()};
  testing::ScopedEnv theme_{"VELMORA_THEME", std::nullopt};
  testing::ScopedEnv appearance_{"VELMORA_APPEARANCE", std::nullopt};
  Prefs saved_;
  Looks looks_;
};

// Puts a window in the scene, switches (before the scene is opened when
// `open_after`: parts built or shown only later) and compares it with a
// fresh window of the new look.
void expect_like_fresh(Looks& looks, const Scene& scene, const Switch& sw, bool open_after) {
  const QString base =
      QString("live-%1%2-%3-to-%4").arg(scene.name, open_after ? "-later" : "", look_name(sw.from), look_name(sw.to));

  looks.apply(sw.from);
  const Prefs start = current_prefs();
  QImage live, before;
  struct Part {
    int pixels = 0;
    QRect box;
  };
  std::map<std::string, Part> parts;
  {
    Window w(scene.mode, scene.width, scene.engine_down);
    if (!open_after) scene.open(w);
    before = grab(w, scene, !open_after);
    looks.apply(sw.to);
    if (open_after) scene.open(w);
    live = grab(w, scene);
  }
  QImage fresh;
  QWidget* probe = nullptr;
  std::unique_ptr<Window> fw;
  {
    // The same start as the first window's but for the colours.
    Prefs p = start;
    p.theme = current_prefs().theme;
    p.appearance = current_prefs().appearance;
    if (!(p == current_prefs())) PrefsStore::instance().replace(p);
    fw = std::make_unique<Window>(scene.mode, scene.width, scene.engine_down);
    scene.open(*fw);
    fresh = grab(*fw, scene);
    probe = scene.target ? scene.target(*fw) : fw->window.get();
  }
  ASSERT_FALSE(live.isNull() || fresh.isNull());
  ASSERT_EQ(live.size(), fresh.size());
  EXPECT_NE(before, live) << "the switch changed nothing";

  QImage diff = fresh.copy();
  {
    QPainter p(&diff);
    p.fillRect(diff.rect(), QColor(255, 255, 255, 200));
  }
  int count = 0;
  for (int y = 0; y < live.height(); ++y)
    for (int x = 0; x < live.width(); ++x)
      if (differs(live.pixel(x, y), fresh.pixel(x, y))) {
        ++count;
        diff.setPixel(x, y, qRgb(230, 0, 0));
        Part& part = parts[part_at(probe, QPoint(x, y) / live.devicePixelRatio())];
        ++part.pixels;
        part.box |= QRect(x, y, 1, 1);
      }
  const QString dir = test::output_dir();
  // A few pixels of antialiasing may land differently; whole parts may not.
  const bool failed = count > 40;
  live.save(dir + "/" + base + "-live.png");
  fresh.save(dir + "/" + base + "-fresh.png");
  if (failed) {
    before.save(dir + "/" + base + "-before.png");
    diff.save(dir + "/" + base + "-diff.png");
  }
  std::string where;
  int k = 0;
  for (const auto& [name, part] : parts) {
    where += "\n  " + name + ": " + std::to_string(part.pixels);
    // The part as it is beside how it should be, enlarged.
    const QRect box = part.box.adjusted(-6, -6, 6, 6) & live.rect();
    QImage zoom(box.width() * 2, box.height() * 4 + 4, QImage::Format_RGB32);
    zoom.fill(Qt::red);
    QPainter p(&zoom);
    p.drawImage(QRect(0, 0, box.width() * 2, box.height() * 2), live, box);
    p.drawImage(QRect(0, box.height() * 2 + 4, box.width() * 2, box.height() * 2), fresh, box);
    p.end();
    if (failed && part.pixels > 20) zoom.save(dir + "/" + base + QString("-part%1.png").arg(k++));
  }
  EXPECT_FALSE(failed) << count << " pixels keep old colours in" << where;
}

TEST_P(LiveThemeTest, SwitchedWindowMatchesAFreshOne) {
  expect_like_fresh(looks_, kScenes[std::get<0>(GetParam())], kSwitches[std::get<1>(GetParam())], false);
}

class LiveThemeLaterTest : public LiveThemeTest {};

TEST_P(LiveThemeLaterTest, PartsOpenedAfterASwitchMatchAFreshWindow) {
  expect_like_fresh(looks_, kScenes[std::get<0>(GetParam())], kSwitches[std::get<1>(GetParam())], true);
}

// What a widget set for itself after it was first shown outlives the
// re-polish a switch brings; what it left to the theme follows it.
TEST_F(LiveThemeTest, OwnFontAndColourOutliveASwitch) {
  looks_.apply({"Velmora", "light"});
  QWidget box;
  auto* own = new QLabel("Own", &box);
  auto* plain = new QLabel("Plain", &box);
  auto* styled = new QLabel("Styled", &box);
  styled->setStyleSheet("color: #123456;");
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QFont big = own->font();
  big.setPixelSize(31);
  own->setFont(big);
  QPalette pal = own->palette();
  pal.setColor(QPalette::WindowText, QColor("#a01010"));
  own->setPalette(pal);

  for (const Look& look : {Look{"Velmora", "dark"}, Look{"Forest", "light"}, Look{"Plum", "dark", true}}) {
    SCOPED_TRACE(look_name(look).toStdString());
    looks_.apply(look);
    EXPECT_EQ(own->font().pixelSize(), 31);
    EXPECT_EQ(own->palette().color(QPalette::WindowText), QColor("#a01010"));
    EXPECT_EQ(own->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(styled->palette().color(QPalette::WindowText), QColor("#123456"));
  }
}

// The shared icons are drawn in the text colour of the moment: a button
// set up once shows the new colour after a switch.
TEST_F(LiveThemeTest, IconsTakeTheTextColourOfTheMoment) {
  const QIcon icon = ui::icon("x", 16);
  for (const Look& look : {Look{"Velmora", "light"}, Look{"Velmora", "dark"}, Look{"Paper", "light"}}) {
    SCOPED_TRACE(look_name(look).toStdString());
    looks_.apply(look);
    const QColor want = QApplication::palette().color(QPalette::WindowText);
    const QImage img = icon.pixmap(QSize(16, 16), 1.0).toImage();
    ASSERT_EQ(img.size(), QSize(16, 16));
    int inked = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor got = img.pixelColor(x, y);
        if (got.alpha() < 160) continue;
        ++inked;
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                      std::abs(got.blue() - want.blue()),
                  12)
            << got.name().toStdString() << " for " << want.name().toStdString();
      }
    EXPECT_GT(inked, 8);
    EXPECT_EQ(icon.pixmap(QSize(48, 48), 1.0).size(), QSize(16, 16)) << "never larger than drawn for";
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  const Switch& sw = kSwitches[std::get<1>(info.param)];
  std::string s = std::string(kScenes[std::get<0>(info.param)].name) + "_" + look_name(sw.from).toStdString() + "_to_" +
                  look_name(sw.to).toStdString();
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// A change of mode and one of family are enough for parts opened later.
INSTANTIATE_TEST_SUITE_P(Scenes, LiveThemeLaterTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kScenes))),
                                            ::testing::Range(0, 2)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Scenes, LiveThemeTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kScenes))),
                                            ::testing::Range(0, static_cast<int>(std::size(kSwitches)))),
                         case_name);

}  // namespace
}  // namespace velmora
