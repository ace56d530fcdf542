// The popup menus built from their tables, and the safe opening of the
// transcript file.
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "popup_menus/popup_menus.h"
#include "palette_support.h"

namespace velmora {
namespace {

QStringList labels(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << (a->isSeparator() ? QString("-") : a->text().section('\t', 0, 0));
  return out;
}

class Openers {
 public:
  Openers() : open_(url_opener()), reveal_(file_revealer()) {
    url_opener() = [this](const QUrl& u) {
      opened << u;
      return true;
    };
    file_revealer() = [this](const QUrl& u) {
      revealed << u;
      return reveal_answer;
    };
  }
  ~Openers() {
    url_opener() = open_;
    file_revealer() = reveal_;
  }
  QList<QUrl> opened, revealed;
  bool reveal_answer = true;

 private:
  std::function<bool(const QUrl&)> open_, reveal_;
};

TEST(PopupMenus, ReaderMenuFromItsFacts) {
  QMenu menu;
  build_reader_menu(&menu, {true, std::string("/tmp/x.md"), true}, nullptr);
  EXPECT_EQ(labels(menu), (QStringList{"Re-run TLDR", "Open File", "Show File", "-", "Larger Text", "Smaller Text",
                                       "Minimap", "-", "Delete"}));
  QAction* minimap = menu.actions()[6];
  EXPECT_TRUE(minimap->isCheckable());
  EXPECT_TRUE(minimap->isChecked());
  QMenu plain;
  build_reader_menu(&plain, {false, std::nullopt, false}, nullptr);
  EXPECT_EQ(labels(plain),
            (QStringList{"Generate TLDR", "-", "Larger Text", "Smaller Text", "Minimap", "-", "Delete"}));
  EXPECT_FALSE(plain.actions()[4]->isChecked());
}

TEST(PopupMenus, TextMenuCopiesTheSelectionAndSelectsAll) {
  int select_all = 0;
  QMenu menu;
  build_text_context_menu(
      &menu, QString("two words"), [&] { ++select_all; }, nullptr);
  EXPECT_EQ(labels(menu), (QStringList{"Copy Selection", "Select All Text", "Copy Transcript", "Copy TLDR"}));
  menu.actions()[0]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "two words");
  menu.actions()[1]->trigger();
  EXPECT_EQ(select_all, 1);
  QMenu none;
  build_text_context_menu(&none, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(labels(none).first(), "Select All Text");
}

TEST(PopupMenus, PreferenceMenusRunTheirHandlers) {
  std::vector<std::pair<int, QString>> modes;
  QMenu context;
  build_context_length_menu(&context, 2, "32768", [&](int m, const QString& v) { modes.emplace_back(m, v); });
  EXPECT_EQ(labels(context), (QStringList{"Automatic", "Use provider settings", QString::fromUtf8("Custom…")}));
  EXPECT_TRUE(context.actions()[2]->isChecked());
  context.actions()[2]->trigger();
  context.actions()[0]->trigger();
  EXPECT_EQ(modes, (std::vector<std::pair<int, QString>>{{2, "32768"}, {0, ""}}));

  QStringList specs;
  QMenu summary;
  std::vector<menus::ModelChoiceItem> choices;
  for (int i = 0; i < 40; ++i) choices.push_back({"Model & " + std::to_string(i), "ollama:m" + std::to_string(i)});
  build_summary_model_menu(&summary, choices, "ollama:m3", [&](const QString& s) { specs << s; });
  ASSERT_EQ(summary.actions().size(), 40);
  // "&" is shown as written, not as a mnemonic.
  EXPECT_EQ(summary.actions()[0]->text(), QString::fromUtf8("Local · Model && 0"));
  EXPECT_TRUE(summary.actions()[3]->isChecked());
  summary.actions()[5]->trigger();
  EXPECT_EQ(specs, QStringList{"ollama:m5"});
  summary.popup(QPoint(10, 10));
  test::settle();
  EXPECT_LE(summary.height(), 320);
  summary.close();

  QStringList names;
  QMenu speech;
  build_speech_model_menu(&speech, {ModelInfo{"small", 466, 70, 80, true}}, "small",
                          [&](const QString& n) { names << n; });
  EXPECT_EQ(labels(speech), QStringList{QString::fromUtf8("small  ·  466 MB · Speed 70% · Accuracy 80%")});
  EXPECT_TRUE(speech.actions()[0]->isChecked());
  speech.actions()[0]->trigger();
  EXPECT_EQ(names, QStringList{"small"});
}

TEST(TranscriptFile, OpensAndRevealsOnlyPlainTranscriptFiles) {
  QTemporaryDir dir;
  auto make = [&](const QString& name, QFile::Permissions perms) {
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("text");
    f.close();
    f.setPermissions(perms);
    return path;
  };
  const auto rw = QFile::ReadOwner | QFile::WriteOwner;
  const QString md = make("Talk.md", rw);
  const QString exe = make("Talk2.md", rw | QFile::ExeOwner);
  const QString desktop = make("evil.desktop", rw);
  Openers o;
  EXPECT_TRUE(open_transcript_file(md));
  EXPECT_EQ(o.opened, QList<QUrl>{QUrl::fromLocalFile(md)});
  for (const QString& bad : {exe, desktop, dir.filePath("missing.txt"), dir.path(), QString("Talk.md")}) {
    EXPECT_FALSE(open_transcript_file(bad)) << bad.toStdString();
    EXPECT_FALSE(show_transcript_file(bad)) << bad.toStdString();
  }
  EXPECT_EQ(o.opened.size(), 1);
  EXPECT_TRUE(o.revealed.isEmpty());

  EXPECT_TRUE(show_transcript_file(md));
  EXPECT_EQ(o.revealed, QList<QUrl>{QUrl::fromLocalFile(md)});
  // No file manager: the folder opens instead.
  o.reveal_answer = false;
  EXPECT_TRUE(show_transcript_file(md));
  EXPECT_EQ(o.opened.last(), QUrl::fromLocalFile(dir.path()));
}

TEST(TranscriptFile, TheReaderMenuEntriesUseTheSafeOpening) {
  QTemporaryDir dir;
  QString md = dir.filePath("Talk.md");
  QFile f(md);
  f.open(QIODevice::WriteOnly);
  f.close();
  Openers o;
  QMenu menu;
  build_reader_menu(&menu, {false, md.toStdString(), false}, nullptr);
  menu.actions()[1]->trigger();
  menu.actions()[2]->trigger();
  EXPECT_EQ(o.opened, QList<QUrl>{QUrl::fromLocalFile(md)});
  EXPECT_EQ(o.revealed, QList<QUrl>{QUrl::fromLocalFile(md)});
}

}  // namespace
}  // namespace velmora
