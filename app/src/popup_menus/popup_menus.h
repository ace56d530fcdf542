#pragma once

// The popup menus, filled from the core's tables each time they open. The
// views that own the buttons make the QMenu, call a builder and pop it up;
// an entry either dispatches its action from `from` or runs the handler the
// view passed.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include "palette/menus.h"

class QMenu;
class QWidget;

namespace velmora {

// Fills `menu` from a table. Entries with an action dispatch it from
// `from`; the others call `handler` with their entry.
void fill_menu(QMenu* menu, const menus::Table& table, QWidget* from,
               const std::function<void(const menus::Entry&)>& handler);

// The reader's export button: Markdown and plain text.
void build_export_menu(QMenu* menu, QWidget* from);

// The reader's "more" menu; Open File and Show File handle the file here.
void build_reader_menu(QMenu* menu, const menus::ReaderFacts& facts, QWidget* from);

// Right click in the reader's text: `selection` is the selected text at the
// time the menu opens; `select_all` selects the whole transcript.
void build_text_context_menu(QMenu* menu, const std::optional<QString>& selection, std::function<void()> select_all,
                             QWidget* from, bool has_tldr = false);

// The Preferences page's menus; each item runs `choose`.
void build_context_length_menu(QMenu* menu, int mode, const QString& custom,
                               std::function<void(int mode, const QString& custom)> choose);
// A menu no taller than `px` that scrolls its items.
void limit_menu_height(QMenu* menu, int px);
// Scrolls when it is taller than 320 px.
void build_summary_model_menu(QMenu* menu, const std::vector<menus::ModelChoiceItem>& choices, const QString& current,
                              std::function<void(const QString& spec)> choose);
void build_speech_model_menu(QMenu* menu, const std::vector<ModelInfo>& models, const QString& current,
                             std::function<void(const QString& name)> choose);

// Opening and revealing the transcript file: only an existing regular .md
// or .txt file that is not executable; never through a shell. False when
// the path is refused or nothing could open it.
bool open_transcript_file(const QString& path);
// Reveals the file in the file manager (org.freedesktop.FileManager1
// ShowItems over D-Bus), else opens its folder.
bool show_transcript_file(const QString& path);

// What opens a URL (QDesktopServices) and what asks the file manager to
// reveal a file (true when it took the request); tests replace them.
std::function<bool(const QUrl&)>& url_opener();
std::function<bool(const QUrl& file)>& file_revealer();

}  // namespace velmora
