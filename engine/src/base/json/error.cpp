/*
 * Builds the codec's errors by tagging a message with kind_json_error.
 */
#include "base/json/error.h"

namespace base::json {

Error json_error(std::string message) { return Error(std::move(message), kind_json_error); }

}  // namespace base::json
