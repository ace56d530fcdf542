#include "execx/execx.h"
namespace execx {
std::string child_path() { return {}; }
void set_child_path(std::string) {}
void reset_child_path() {}
void set_tool_folder(std::string) {}
void extend_child_path(const std::string&) {}
std::string put_folder_first(std::string_view, std::string_view) { return {}; }
golike::Result<std::string> resolve_program(std::string_view n) { return std::string(n); }
golike::Result<std::string> locate_tool(std::string_view n) { return std::string(n); }
golike::Result<std::string> check_executable(const std::string& p) { return p; }
std::vector<std::string> child_environment() { return {}; }
void ignore_sigpipe() {}
std::string valid_utf8(std::string_view b) { return std::string(b); }
}
