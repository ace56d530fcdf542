/*
 * Answers each decoding call with a fixed or empty result and reads no character of the text. The
 * decode functions return a default Status and leave their output arguments as they were, so
 * callers should initialise them.
 */
#include "golike/json/decoder.h"
namespace golike::json {
// -1 is the answer for each name, so a caller must test for it before using the result as an
// index.
int FieldTable::lookup(std::string_view) const { return -1; }
Decoder::Decoder(std::string_view t, std::string s, std::string ty) : text(t), short_name(std::move(s)), type_name(std::move(ty)) {}
std::string_view Decoder::kind_here() { return "null"; }
void Decoder::skip_value() {}
std::string Decoder::unquote() { return {}; }
void Decoder::unquote_into(std::string&) {}
std::string_view Decoder::raw_value() { return {}; }
std::string_view Decoder::number_text() { return {}; }
golike::Error Decoder::type_error(std::string_view, std::string_view) const { return json_error(""); }
Decoder::Key Decoder::read_key() { return {}; }
// push_key and push_index each raise depth_ by one and keep neither key nor index.
void Decoder::push_key(Key&&) { ++depth_; }
void Decoder::push_index(size_t) { ++depth_; }
std::string Decoder::path_text() const { return {}; }
// Ignores the flag and does not check the text, so the Result holds a Decoder for any input.
golike::Result<Decoder> new_decoder(std::string_view text, bool, std::string s, std::string t) { return Decoder(text, std::move(s), std::move(t)); }
golike::Status decode_string(Decoder&, std::string&) { return {}; }
golike::Status decode_int(Decoder&, int64_t&, std::string_view) { return {}; }
golike::Status decode_bool(Decoder&, bool&) { return {}; }
golike::Status decode_float64(Decoder&, double&) { return {}; }
golike::Status decode_optional_text(Decoder&, std::optional<std::string>&) { return {}; }
golike::Status decode_optional_flag(Decoder&, std::optional<bool>&) { return {}; }
golike::Status decode_string_list(Decoder&, std::vector<std::string>&) { return {}; }
std::string escape_path_element(std::string_view t, char, std::string_view) { return std::string(t); }
std::optional<std::vector<std::pair<std::string, std::string_view>>> raw_members(Decoder&) { return std::nullopt; }
}
