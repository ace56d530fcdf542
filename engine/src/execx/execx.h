// Finding and running external programs.
//
// The child PATH is owned by the engine: a process-wide value under a lock,
// read from the environment on first use and changed only by
// extend_child_path / set_child_path. Nothing here calls setenv; every child
// gets an explicit environment (the engine's environ with PATH replaced).
//
// Every child runs in a process group of its own, without a shell, with no
// other descriptor of the engine, SIGPIPE at its default and an empty signal
// mask. When the context ends, the whole group is killed with SIGKILL; when
// the engine dies, however it dies, the child gets SIGKILL from the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/result.h"

namespace execx {

// ---- search path ---------------------------------------------------------

// The PATH children get and lookups search.
std::string child_path();
// Replaces it (start-up, tests).
void set_child_path(std::string path);
// Forgets the stored value; the next read takes PATH from the environment.
void reset_child_path();

// Stores the engine program's own folder, put first by extend_child_path.
void set_tool_folder(std::string folder);
inline void set_engine_dir(std::string folder) { set_tool_folder(std::move(folder)); }

// Puts the existing per-user and common tool folders that are not yet on the
// PATH in front of it, and the tool folder first of all.
void extend_child_path(const std::string& home);

// The elements of a ':' list, empty ones kept (an empty text is one empty element).
std::vector<std::string> split_colons(std::string_view s);
// The folder, then the list's other non-empty elements, joined with ':'.
std::string put_folder_first(std::string_view path_list, std::string_view folder);

// The program to start: a name with a slash as it is, else the first
// executable on the PATH. Errors read "exec: \"name\": ...".
base::Result<std::string> resolve_program(std::string_view name);
inline base::Result<std::string> look_path(std::string_view name) { return resolve_program(name); }
// Tool status lookup: also checks a name with a slash.
base::Result<std::string> locate_tool(std::string_view name);
// The path, or the reason ("stat ...: ...", "is a directory", "permission denied").
base::Result<std::string> check_executable(const std::string& path);

// Locates a fixed set of programs as locate_tool does, remembering what the
// answers rest on: the PATH text, the status of each PATH folder (adding,
// removing or renaming a program changes its folder's modification time)
// and the status of each file met on the way (a chmod changes its change
// time). While none of that changed, the remembered answers stand: one stat
// per folder and per file met instead of one per folder and program. Times
// too close to the probe to tell a later change apart are not trusted; such
// answers are looked up again on the next call. Safe from any thread.
class ToolLocator {
 public:
  explicit ToolLocator(std::chrono::nanoseconds settle = std::chrono::seconds(1)) : settle_(settle) {}
  // One locate_tool answer per name, in order.
  std::vector<base::Result<std::string>> locate(const std::vector<std::string>& names);
  // How many times the programs were looked up afresh (for tests).
  uint64_t lookups() const;

 private:
  struct Seen;
  bool unchanged(const std::string& path, const std::vector<std::string>& names) const;
  std::chrono::nanoseconds settle_;
  mutable std::mutex mu_;
  bool valid_ = false;
  std::string path_;
  std::vector<std::string> names_;
  std::shared_ptr<std::vector<Seen>> seen_;
  std::vector<base::Result<std::string>> answers_;
  uint64_t lookups_ = 0;
};

// The environment for a child: the engine's environ with PATH = child_path().
std::vector<std::string> child_environment();

// Ignores SIGPIPE in the engine (done once; run_program calls it too).
void ignore_sigpipe();

// ---- running -------------------------------------------------------------

using LineFn = std::function<void(const std::string&)>;

struct StdoutMode {
  enum class Kind { Discard, Lines, Capture };
  Kind kind = Kind::Discard;
  LineFn lines;
  std::string* capture = nullptr;

  static StdoutMode discard() { return {}; }
  static StdoutMode line_by_line(LineFn fn) { return {Kind::Lines, std::move(fn), nullptr}; }
  static StdoutMode capture_into(std::string* buf) { return {Kind::Capture, {}, buf}; }
};

// Runs the program to its end. The callbacks run on the calling thread.
// Errors: the program name with the cause (lookup error, "context canceled"
// of kind Canceled, "fork/exec PATH: ..."), or "NAME: exit status N" with
// the last five non-blank standard-error lines, each after "\n    ".
base::Status run_program(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                         const std::optional<std::string>& working_dir, std::optional<std::string> stdin_data,
                         StdoutMode stdout_mode, LineFn stderr_line = {});

// Standard output as text (invalid UTF-8 replaced); the text is there also
// when the run failed.
struct Output {
  std::string text;
  base::Status status;
  bool ok() const { return status.ok(); }
};
Output program_output(const base::Context& ctx, std::optional<std::string> stdin_data,
                      const std::optional<std::string>& working_dir, std::string_view program,
                      const std::vector<std::string>& args);

// Without standard input; each stream's lines to its handler (an absent
// standard-output handler discards standard output).
base::Status run(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                 LineFn stdout_line = {}, LineFn stderr_line = {});
// Started in working_dir (none: the engine's), fed stdin_text, output collected.
Output run_output(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                  const std::optional<std::string>& working_dir = std::nullopt,
                  std::optional<std::string> stdin_text = std::nullopt);
inline Output run_output_json(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                              const std::optional<std::string>& working_dir = std::nullopt,
                              std::optional<std::string> stdin_text = std::nullopt) {
  return run_output(ctx, program, args, working_dir, std::move(stdin_text));
}

}  // namespace execx
