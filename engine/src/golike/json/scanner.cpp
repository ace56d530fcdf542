/*
 * Each scan reports Complete at the position it was given, without looking at the text. A caller
 * that advances by the returned position therefore stays where it is. quote_text returns its text
 * unchanged.
 */
#include "golike/json/scanner.h"
namespace golike::json {
ScanResult scan_value(std::string_view, size_t pos) { return {ScanStatus::Complete, pos, {}}; }
ScanResult scan_string(std::string_view, size_t pos) { return {ScanStatus::Complete, pos, {}}; }
ScanResult scan_number(std::string_view, size_t pos) { return {ScanStatus::Complete, pos, {}}; }
ScanResult scan_literal(std::string_view, size_t pos, std::string_view) { return {ScanStatus::Complete, pos, {}}; }
ScanResult scan_key(std::string_view, size_t pos) { return {ScanStatus::Complete, pos, {}}; }
std::string syntax_error(std::string_view, std::string_view) { return {}; }
std::string escape_error(std::string_view) { return {}; }
std::string quote_text(std::string_view t, char) { return std::string(t); }
}
