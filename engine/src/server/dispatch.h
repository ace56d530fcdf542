// The method table: a request's method name and raw params become one call
// of the Backend, boxed as a Reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "server/backend.h"
#include "server/records.h"

namespace server {

// An error that carries its protocol code; it shows only its inner error.
inline constexpr std::string_view kind_coded = "CodedError";
inline constexpr std::string_view kind_search_superseded = "SearchSuperseded";
inline constexpr std::string_view kind_unknown_export_format = "UnknownExportFormat";
// A request the engine program does not serve.
inline constexpr std::string_view kind_not_available = "NotAvailable";
base::Error not_available_error();  // "not available in the engine"

base::Error coded_error(std::string_view code, base::Error inner);
// The code of the first coded error in the chain, if any.
std::optional<std::string> coded_error_code(const base::Error& err);
// The full text of an error with coded wrappers left out: each message
// joined to the next by ": ".
std::string error_message(const base::Error& err);

base::Error search_superseded_error();  // "a newer search was started"

struct DispatchOutcome {
  enum class Kind { UnknownMethod, Reply, Error };
  Kind kind = Kind::UnknownMethod;
  Reply reply;
  base::Error error;
};

// What the dispatcher reaches besides the backend.
struct DispatchDeps {
  // Local provider discovery; empty: the summary module's.
  std::function<std::vector<LocalProvider>(bool start_lmstudio)> local_providers;
};

// The method names in table order (29, without hello).
const std::vector<std::string_view>& method_names();

DispatchOutcome dispatch(Backend& backend, std::string_view method, std::string_view raw_params,
                         const DispatchDeps& deps = {});

}  // namespace server
