#include "execx/execx.h"
namespace execx {
golike::Status run_program(const golike::Context&, std::string_view, const std::vector<std::string>&,
                           const std::optional<std::string>&, std::optional<std::string>, StdoutMode, LineFn) { return {}; }
Output program_output(const golike::Context&, std::optional<std::string>, const std::optional<std::string>&,
                      std::string_view, const std::vector<std::string>&) { return {}; }
golike::Status run(const golike::Context&, std::string_view, const std::vector<std::string>&, LineFn, LineFn) { return {}; }
Output run_output(const golike::Context&, std::string_view, const std::vector<std::string>&,
                  const std::optional<std::string>&, std::optional<std::string>) { return {}; }
}
