/*
 * Lets a test drive the frame from both ends. FakeBackend feeds the workspace the frame data a
 * test has set and writes most commands down as strings in call order, while RecordingDispatcher
 * does the same for key and menu actions. show_workspace is the other route: it uses the program's
 * own parts over a model, with no fake in between.
 */
#pragma once

// Shared pieces of the frame's tests: a backend that records what the
// commands ask of the model, a dispatcher that records actions, and grabs.

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QString>
#include <QWidget>

#include <ostream>
#include <string>
#include <vector>

#include "startup/app_start.h"
#include "actions/dispatch.h"
#include "actions/menus.h"
#include "grab_support.h"
#include "workspace/backend.h"
#include "workspace/workspace.h"

// These macros open Qt's own namespace when Qt was built with one, so PrintTo lands beside
// QString, where gtest finds it by argument-dependent lookup and can print readable text in
// failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velmora::test {

class RecordingDispatcher : public Dispatcher {
 public:
  // The widget is dropped, so tests can check which action came and in what order, but not where
  // from.
  void dispatch(ActionId action, QWidget*) override { actions.push_back(action); }
  // Empties the record as it returns it, so each check sees only the actions since the last
  // take().
  std::vector<ActionId> take() {
    std::vector<ActionId> out;
    out.swap(actions);
    return out;
  }
  std::vector<ActionId> actions;
};

class FakeBackend : public WorkspaceBackend {
 public:
  FrameData data;
  std::vector<std::string> calls;       // "add_files a|b", "notice ...", ...
  std::vector<std::string> unreadable;  // paths the sorter refuses
  // When set, refuse_regroup() refuses and records this text as an error; when empty, regrouping
  // is let through.
  std::optional<std::string> blocker;
  // Each value passed in, in order, so a test can see repeats as well as the latest state.
  std::vector<bool> transcribe_visible;

  // Returns a copy, so a change to data is seen only when the workspace asks for the frame again.
  FrameData frame() const override { return data; }
  void set_transcribe_visible(bool v) override { transcribe_visible.push_back(v); }
  void add_files(std::vector<std::string> files) override {
    std::string s = "add_files";
    // A space goes before the first file and a bar before the rest: a and b give "add_files a|b",
    // and an empty list gives just "add_files".
    for (std::size_t i = 0; i < files.size(); ++i) s += (i ? "|" : " ") + files[i];
    calls.push_back(s);
  }
  void add_from_text(std::string text) override { calls.push_back("add_from_text " + text); }
  void notice(const std::string& t) override { calls.push_back("notice " + t); }
  void report_error(const std::string& t) override { calls.push_back("error " + t); }
  void clear_finished() override { calls.push_back("clear_finished"); }
  void check_tools() override { calls.push_back("check_tools"); }
  void cancel_job(std::int64_t id) override { calls.push_back("cancel " + std::to_string(id)); }
  void remove_job(std::int64_t id) override { calls.push_back("remove " + std::to_string(id)); }
  void retry_job(std::int64_t id) override { calls.push_back("retry " + std::to_string(id)); }
  void retry_job(std::int64_t id, const std::string& m) override {
    calls.push_back("retry " + std::to_string(id) + " " + m);
  }
  void confirm_job(std::int64_t id) override { calls.push_back("confirm " + std::to_string(id)); }
  // Only job 9 has an error text; use that id to test a failed job.
  std::string job_error(std::int64_t id) const override { return id == 9 ? "Download failed" : ""; }
  void try_again() override { calls.push_back("try_again"); }
  bool refuse_regroup() override {
    if (!blocker) return false;
    calls.push_back("error " + *blocker);
    return true;
  }
  void set_quitting() override { calls.push_back("set_quitting"); }
  void recheck() override { calls.push_back("recheck"); }
  // Each path goes either to files or, when listed in unreadable, to messages; both keep the order
  // given and the disk is not touched.
  AddFilesSplit classify_paths(const std::vector<std::string>& paths) const override {
    AddFilesSplit s;
    for (const auto& p : paths) {
      if (std::find(unreadable.begin(), unreadable.end(), p) != unreadable.end())
        s.messages.push_back("Couldn't read " + p);
      else
        s.files.push_back(p);
    }
    return s;
  }
  workspace::PasteTests paste_tests() const override {
    workspace::PasteTests t;
    t.has_links = [](std::string_view s) { return s.find("https://") != std::string_view::npos; };
    // The bool turns into 0 or 1, so text with two links still counts as 1.
    t.count_inputs = [](std::string_view s) -> std::size_t { return s.find("://") != std::string_view::npos; };
    return t;
  }
};

// Puts a workspace over `model` in `window` as the program does (with the
// menu bar unless `menu_bar` is false) and shows it at 1100 × 720.
inline Workspace* show_workspace(QMainWindow* window, AppModel* model, bool menu_bar = true) {
  // The window is the parent and so owns the workspace; callers must not delete the returned
  // pointer.
  auto* ws = new Workspace(model, workspace_parts(), window);
  window->setCentralWidget(ws);
  if (menu_bar) build_menu_bar(window->menuBar());
  window->resize(1100, 720);
  window->show();
  return ws;
}

// Where the tests put their pictures.
inline QString output_dir() { return testing::output_dir("frame"); }
inline QString save_grab(QWidget* w, const QString& name) { return testing::save_grab(w, "frame", name); }

}  // namespace velmora::test
