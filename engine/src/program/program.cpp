#include "program/program.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "program/protocol.h"
#include "execx/execx.h"
#include "base/context.h"
#include "base/filepath.h"
#include "base/flag.h"
#include "base/os.h"
#include "base/output.h"
#include "server/engine_backend.h"
#include "server/events.h"
#include "server/transport.h"
#include "library/library.h"
#include "pipeline/pipeline.h"
#include "settings/store.h"
#include "summary/providers.h"

namespace program {

namespace {

constexpr const char* kVersion = "v0.6.0";
constexpr const char* kPlatform = "linux";
constexpr const char* kProgramName = "velmora-engine";
constexpr std::chrono::milliseconds kRequestGrace{5000};
constexpr std::chrono::seconds kJobDrain{10};

void fatal_line(const base::Error& err) {
  base::Output::standard_error().write(fmt::format("velmora-engine: {}\n", err.text()));
}

// The folder of the engine's own file, symbolic links resolved.
std::string own_folder() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return base::dir_name(std::string_view(buf.data(), static_cast<size_t>(n)));
}

}  // namespace

int program_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string name = args.empty() ? kProgramName : args[0];

  base::FlagSet flags(name, base::Output::standard_error());
  const std::string& db_flag = flags.string_flag("db", "", "library database `path` (default: the per-user library)");
  const std::string& settings_flag =
      flags.string_flag("settings", "", "settings file `path` (default: the per-user settings)");
  std::vector<std::string> rest;
  if (args.size() > 1) rest.assign(args.begin() + 1, args.end());
  if (base::Status st = flags.parse(rest); !st.ok()) return st.error().is(base::kind::ErrHelp) ? 0 : 2;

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
    fatal_line(base::wrap_with_context(lib.error(), "library"));
    return 1;
  }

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
  base::remove_stale_work_dirs({std::string(pipeline::work_dir_prefix), std::string(summary::work_dir_prefix)});
  settings::remove_stale_temp_files(settings_path);

  auto server = std::make_shared<server::Server>(kVersion, std::make_shared<server::FdWriter>(1), server::log_line,
                                                 request_handler(), server::encode_event);
  auto backend = server::EngineBackend::open(*lib, settings_path, server::EventSink(server), kPlatform);
  if (!backend.ok()) {
    fatal_line(backend.error());
    (void)lib->close();
    return 1;
  }
  std::shared_ptr<server::EngineBackend> engine_backend = *backend;
  server->set_backend(engine_backend);

  std::shared_ptr<server::SignalWatcher> watcher = server::SignalWatcher::start();

  engine_backend->start_backend(base::Context::background());

  server::ServeHooks hooks;
  hooks.stop_backend = [engine_backend] { engine_backend->stop_backend(); };
  base::Status served = server::serve(server, watcher ? watcher->channel() : nullptr, hooks, kRequestGrace,
                                      std::make_shared<server::FdReader>(0));
  const bool requests_done = server->running_requests() == 0;

  const bool job_done = engine_backend->shutdown_backend(kJobDrain);

  if (watcher) watcher->stop();
  // The last whole line is out; nothing is written after this.
  server->close_output();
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

}  // namespace program
