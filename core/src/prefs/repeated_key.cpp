/*
 * Parses a text again only to follow the parser's events, keeping one set of seen keys per open
 * object on a stack, so a name met twice in the same object is noticed. The parsed value is thrown
 * away.
 */
#include "prefs/repeated_key.h"

#include <exception>
#include <set>
#include <vector>

#include "protocol/json.h"

namespace velmora {

std::optional<std::string> first_repeated_key(std::string_view text, KeyScope scope) {
  std::optional<std::string> repeated;
  std::vector<std::set<std::string>> objects;
  int arrays = 0;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!objects.empty()) objects.pop_back();
        break;
      case Json::parse_event_t::array_start: ++arrays; break;
      case Json::parse_event_t::array_end: --arrays; break;
      case Json::parse_event_t::key: {
        // The root scope needs the array count too: in [{"a":1,"a":2}] one object is open, yet it
        // is not the root.
        const bool counted = scope == KeyScope::AnyObject || (objects.size() == 1 && arrays == 0);
        if (counted && !objects.empty() && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (!objects.back().insert(key).second && !repeated) repeated = key;
        }
        break;
      }
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  try {
    // Without a match, or when parsing throws, the result stays as collected so far.
    Json ignored = Json::parse(text.begin(), text.end(), callback, true);
    (void)ignored;
  } catch (const std::exception&) {
    // The text was already read once; a failure here changes nothing.
  }
  return repeated;
}

}  // namespace velmora
