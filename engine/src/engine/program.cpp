/*
 * Runs the engine as a process: reads the flags, opens library and settings, then serves requests
 * from standard input and answers on standard output. Start-up failures past the flags go to
 * standard error as one line. After serving, the order matters: note whether requests still run,
 * shut the backend down, stop the signal watcher, close the output, and only then choose how to
 * exit.
 */
#include "engine/program.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "execx/execx.h"
#include "golike/context.h"
#include "golike/filepath.h"
#include "golike/flag.h"
#include "golike/os.h"
#include "golike/output.h"
#include "gui/engine_backend.h"
#include "gui/events.h"
#include "gui/transport.h"
#include "library/library.h"
#include "pipeline/pipeline.h"
#include "settings/store.h"
#include "summary/providers.h"

namespace engine {

namespace {

constexpr const char* kVersion = "v0.6.0";
constexpr const char* kPlatform = "linux";
constexpr const char* kProgramName = "velmora-engine";
constexpr std::chrono::milliseconds kRequestGrace{5000};
constexpr std::chrono::seconds kJobDrain{10};

void fatal_line(const golike::Error& err) {
  golike::Output::standard_error().write(fmt::format("velmora-engine: {}\n", err.text()));
}

// The folder of the engine's own file, symbolic links resolved.
std::string own_folder() {
  std::vector<char> buf(4096);
  // readlink adds no closing NUL, so the returned length bounds the text. On failure the empty
  // result makes program_main skip set_engine_dir.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return golike::dir_name(std::string_view(buf.data(), static_cast<size_t>(n)));
}

}  // namespace

// Returns 0 after a clean run or a help request, 2 for bad flags, and 1 when start-up or serving
// fails.
int program_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string name = args.empty() ? kProgramName : args[0];

  golike::FlagSet flags(name, golike::Output::standard_error());
  // A reference, not a copy: parse fills in the value later, so read it only after that call.
  const std::string& db_flag =
      flags.string_flag("db", "", "library database `path` (default: the per-user library)");
  const std::string& settings_flag =
      flags.string_flag("settings", "", "settings file `path` (default: the per-user settings)");
  std::vector<std::string> rest;
  if (args.size() > 1) rest.assign(args.begin() + 1, args.end());
  if (golike::Status st = flags.parse(rest); !st.ok()) return st.error().is(golike::kind::ErrHelp) ? 0 : 2;

  // A closed standard output must not end the engine.
  execx::ignore_sigpipe();

  // Put first on the child PATH, which the backend sets up.
  if (std::string dir = own_folder(); !dir.empty()) execx::set_engine_dir(dir);

  std::string db_path = db_flag;
  if (db_path.empty()) {
    auto p = library::default_library_path();
    if (!p.ok()) {
      fatal_line(p.error());
      return 1;
    }
    db_path = *p;
  }
  auto lib = library::open_library(db_path);
  if (!lib.ok()) {
    fatal_line(golike::wrap_with_context(lib.error(), "library"));
    return 1;
  }

  // The library is open from here on, so each early return below closes it first.
  std::string settings_path = settings_flag;
  if (settings_path.empty()) {
    auto p = settings::default_settings_path();
    if (!p.ok()) {
      fatal_line(p.error());
      (void)lib->close();
      return 1;
    }
    settings_path = *p;
  }

  // What engines that were killed left behind: work folders and cut-short
  // settings saves that no running engine holds.
  golike::remove_stale_work_dirs(
      {std::string(pipeline::work_dir_prefix), std::string(summary::work_dir_prefix)});
  settings::remove_stale_temp_files(settings_path);

  // Server and backend need each other: the backend's event sink is made from the server, so the
  // server comes first and is handed its backend afterwards, before serve can pass it a request.
  auto server = std::make_shared<gui::Server>(kVersion, std::make_shared<gui::FdWriter>(1), gui::log_line,
                                              request_handler(), gui::encode_event);
  auto backend = gui::EngineBackend::open(*lib, settings_path, gui::EventSink(server), kPlatform);
  if (!backend.ok()) {
    fatal_line(backend.error());
    (void)lib->close();
    return 1;
  }
  std::shared_ptr<gui::EngineBackend> engine_backend = *backend;
  server->set_backend(engine_backend);

  // May be null; serve then gets no signal channel, and there is nothing to stop later.
  std::shared_ptr<gui::SignalWatcher> watcher = gui::SignalWatcher::start();

  engine_backend->start_backend(golike::Context::background());

  gui::ServeHooks hooks;
  // The hook holds its own shared pointer, so the backend stays alive as long as the hook does.
  hooks.stop_backend = [engine_backend] { engine_backend->stop_backend(); };
  golike::Status served = gui::serve(server, watcher ? watcher->channel() : nullptr, hooks, kRequestGrace,
                                     std::make_shared<gui::FdReader>(0));
  const bool requests_done = server->running_requests() == 0;

  // Called even when serving failed. A false result, like requests still running, leads to the
  // _Exit below.
  const bool job_done = engine_backend->shutdown_backend(kJobDrain);

  if (watcher) watcher->stop();
  // The last whole line is out; nothing is written after this.
  server->close_output();
  // A serving error sets the status but does not return early, so the choice between the two ways
  // to exit still applies.
  int status = 0;
  if (!served.ok()) {
    fatal_line(served.error());
    status = 1;
  }
  if (!requests_done || !job_done) {
    // Threads still run inside the engine's objects: end without running
    // destructors under them.
    std::_Exit(status);
  }
  engine_backend.reset();
  server.reset();
  return status;
}

}  // namespace engine
