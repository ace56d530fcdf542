/*
 * Turns the menu tables of the menus namespace into QMenu entries and carries out what is chosen.
 * Each build function gets its table and passes it to fill_menu, which connects an entry either to
 * an application action or to the builder's handler. Transcript files are opened or shown through
 * two replaceable functions, after menus::openable_transcript_file has returned the path to use.
 */
#include "popup_menus/popup_menus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "actions/menus.h"
#include "model/app_model.h"
#include "ui/icons.h"

namespace velmora {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// QMenu puts the text after a tab in the shortcut column, so "Copy" with the keys "Ctrl+C" becomes
// the two joined by a tab. Only the label is escaped, and an action without a shortcut adds no
// tab.
QString entry_text(const menus::Entry& e) {
  QString text = menu_escape(qs(e.label));
  if (e.action) {
    QString keys = workspace_shortcut_label(*e.action);
    if (!keys.isEmpty()) text += "\t" + keys;
  }
  return text;
}

// Lets a menu scroll instead of growing past its maximum height.
class ScrollingMenuStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

void notice(const QString& text) {
  // Without a running model the notice is dropped.
  if (AppModel* m = AppModel::instance()) m->notify_plain(text.toStdString());
}

}  // namespace

// Returned by reference, so assigning to the result replaces the opener for later calls. It may
// also be set empty, which callers test before they call it.
std::function<bool(const QUrl&)>& url_opener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

std::function<bool(const QUrl&)>& file_revealer() {
  static std::function<bool(const QUrl&)> reveal = [](const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs, not paths, so the file goes in fully encoded: a space is
    // sent as %20.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for up to 3 seconds. An error or time-out gives another message
    // type, so the result is false and show_transcript_file falls back to the folder.
    QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
  };
  return reveal;
}

bool open_transcript_file(const QString& path) {
  std::optional<std::string> real = menus::openable_transcript_file(path.toStdString());
  if (!real || !url_opener()) return false;
  // Opens the path that the check returned, not the one passed in.
  return url_opener()(QUrl::fromLocalFile(qs(*real)));
}

bool show_transcript_file(const QString& path) {
  std::optional<std::string> real = menus::openable_transcript_file(path.toStdString());
  if (!real) return false;
  const QUrl file = QUrl::fromLocalFile(qs(*real));
  if (file_revealer() && file_revealer()(file)) return true;
  // No file manager answered: its folder, which is never run.
  return url_opener() && url_opener()(QUrl::fromLocalFile(QFileInfo(qs(*real)).absolutePath()));
}

void fill_menu(QMenu* menu, const menus::Table& table, QWidget* from,
               const std::function<void(const menus::Entry&)>& handler) {
  // The menu may outlive the widget it was opened from; the pointer then turns null instead of
  // dangling.
  QPointer<QWidget> origin(from);
  for (const menus::Entry& e : table) {
    if (e.separator) {
      menu->addSeparator();
      continue;
    }
    QIcon icon = e.icon.empty() ? QIcon() : ui::icon(qs(e.icon));
    QAction* a = menu->addAction(icon, entry_text(e));
    a->setEnabled(e.enabled);
    if (e.checkable) {
      a->setCheckable(true);
      a->setChecked(e.checked);
    }
    // An action wins over the handler when an entry has both. An entry with neither is shown but
    // does nothing when chosen.
    if (e.action) {
      const ActionId id = *e.action;
      QObject::connect(a, &QAction::triggered, menu, [id, origin] { dispatch_action(id, origin); });
    } else if (handler) {
      // Handler and entry are captured by copy, because callers pass temporary tables that are
      // gone long before the user chooses.
      QObject::connect(a, &QAction::triggered, menu, [handler, e] { handler(e); });
    }
  }
}

// No handler is given, so only entries that carry an action respond.
void build_export_menu(QMenu* menu, QWidget* from) { fill_menu(menu, menus::export_menu(), from, nullptr); }

void build_reader_menu(QMenu* menu, const menus::ReaderFacts& facts, QWidget* from) {
  fill_menu(menu, menus::reader_menu(facts), from, [](const menus::Entry& e) {
    const QString path = qs(e.value);
    // The file is touched only when the handler matches, since the second test runs after the
    // first; the notice appears only on failure.
    if (e.handler == menus::Handler::OpenFile && !open_transcript_file(path))
      notice("The transcript file can't be opened");
    if (e.handler == menus::Handler::ShowFile && !show_transcript_file(path))
      notice("The transcript file can't be shown");
  });
}

void build_text_context_menu(QMenu* menu, const std::optional<QString>& selection, std::function<void()> select_all,
                             QWidget* from, bool has_tldr) {
  std::optional<std::string> sel;
  if (selection) sel = selection->toStdString();
  // Taken when the menu is built, so Copy yields this text even if the selection changes while the
  // menu is open. A missing selection stays distinct from an empty one in the table.
  const QString copied = selection.value_or(QString());
  fill_menu(menu, menus::text_context_menu(sel, has_tldr), from, [select_all, copied](const menus::Entry& e) {
    if (e.handler == menus::Handler::CopySelection) QApplication::clipboard()->setText(copied);
    if (e.handler == menus::Handler::SelectAll && select_all) select_all();
  });
}

void build_context_length_menu(QMenu* menu, int mode, const QString& custom,
                               std::function<void(int, const QString&)> choose) {
  fill_menu(menu, menus::context_length_menu(mode, custom.toStdString()), nullptr, [choose](const menus::Entry& e) {
    // Mode and value are passed on together; an empty callback is allowed and ignored.
    if (choose) choose(e.mode, qs(e.value));
  });
}

void limit_menu_height(QMenu* menu, int px) {
  auto* style = new ScrollingMenuStyle;
  // QWidget::setStyle takes no ownership, so the menu is made the parent and the style is deleted
  // with it.
  style->setParent(menu);
  menu->setStyle(style);
  menu->setMaximumHeight(px);
}

void build_summary_model_menu(QMenu* menu, const std::vector<menus::ModelChoiceItem>& choices, const QString& current,
                              std::function<void(const QString&)> choose) {
  // This list can grow with the number of models, so it gets a height limit and scrolls; the
  // speech model menu below is filled without one.
  limit_menu_height(menu, menus::kSummaryMenuMaxHeight);
  fill_menu(menu, menus::summary_model_menu(choices, current.toStdString()), nullptr, [choose](const menus::Entry& e) {
    if (choose) choose(qs(e.value));
  });
}

void build_speech_model_menu(QMenu* menu, const std::vector<ModelInfo>& models, const QString& current,
                             std::function<void(const QString&)> choose) {
  fill_menu(menu, menus::speech_model_menu(models, current.toStdString()), nullptr, [choose](const menus::Entry& e) {
    if (choose) choose(qs(e.value));
  });
}

}  // namespace velmora
