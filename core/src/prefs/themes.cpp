/*
 * Turns a tokens document into two products: typed colour families for lookup by name, and widget
 * themes whose colour keys follow from a rule table. Both paths start at read_document, which
 * refuses repeated keys, and pass errors up as a failed Result. The typed path checks each token
 * with parse_colour, while the widget path keeps token texts as strings and parses them just where
 * two colours are blended. The built-in family list and the rendered theme text are function-local
 * statics, so each is computed at first use and then shared, a failed result included. Palette
 * names stay unresolved in the themes until resolve_palette_colour is called.
 */
#include "prefs/themes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "client/log.h"
#include "prefs/repeated_key.h"
#include "protocol/json.h"
#include "text/unicode.h"

namespace velmora {

// Hue comes from whichever channel is largest, as an offset of 0, 2 or 4 sixths of a turn plus the
// scaled difference of the other two. Expects channels within 0..1. For r=1, g=0, b=1 the red
// branch wins the tie, gives -1, is lifted to 5 and ends as 5/6. `rgba` is left at its default, so
// a caller that needs the bytes must set it.
Colour rgb_to_hsl(float r, float g, float b, float a) {
  float max = std::max({r, g, b});
  float min = std::min({r, g, b});
  float l = (max + min) / 2;
  float d = max - min;
  float s = 0;
  // Black and white are left at saturation 0, because one of the two divisors becomes zero at l =
  // 0 and at l = 1.
  if (l > 0 && l < 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  float h = 0;
  // Greys have no spread between channels; they keep hue 0, which also avoids dividing by zero.
  if (d != 0) {
    if (max == r) {
      h = std::fmod((g - b) / d, 6.0f);
      // fmod keeps the sign of its first operand, so red tones with more blue than green come out
      // negative and need a full turn added to stay in 0..1.
      if (h < 0) h += 6;
      h /= 6;
    } else if (max == g) {
      h = ((b - r) / d + 2) / 6;
    } else {
      h = ((r - g) / d + 4) / 6;
    }
  }
  Colour c;
  c.h = h;
  c.s = s;
  c.l = l;
  c.a = a;
  return c;
}

// Works in two steps: the hex digits are packed into one integer, then its bytes are spread into
// channels for rgb_to_hsl. The length test comes first, so reading text[0] and shifting in at most
// eight digits both stay in range.
Result<Colour> parse_colour(std::string_view text) {
  auto bad = [&] { return fail(fmt::format("bad colour {}", text)); };
  if (text.size() != 7 && text.size() != 9) return bad();
  if (text[0] != '#') return bad();
  std::uint32_t v = 0;
  for (char ch : text.substr(1)) {
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      return bad();
    v = (v << 4) | std::uint32_t(d);
  }
  // Six digits get an opaque alpha byte: "#2563EB" is read as 0x2563EB and becomes 0x2563EBFF.
  // Eight digits already fill the 32 bits.
  std::uint32_t rgba = text.size() == 7 ? (v << 8) | 0xFF : v;
  auto ch = [&](int shift) { return float((rgba >> shift) & 0xFF) / 255.0f; };
  Colour c = rgb_to_hsl(ch(24), ch(16), ch(8), ch(0));
  // Stored after the conversion since rgb_to_hsl doesn't fill it; red(), green() and blue(), which
  // blending relies on, read these bytes.
  c.rgba = rgba;
  return c;
}

namespace {

// Repeated keys are looked for in the raw text, because a parsed object holds one value per key
// and no longer shows the repetition. Parsing goes first, so a syntax error is reported ahead of a
// duplicate.
Result<Json> read_document(std::string_view json) {
  auto parsed = parse_json(json);
  if (!parsed) return parsed;
  if (auto key = first_repeated_key(json, KeyScope::AnyObject)) return fail(duplicate_field(*key));
  return parsed;
}

// Returns a pointer into `obj`, valid while that object lives unchanged. A key that is present
// with a JSON null gives a pointer to that null, not nullptr, so it later fails as a wrong type
// rather than as a missing field.
const Json* field(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

// Stops at the first token that is absent, not a string or not a colour, so the order of the table
// decides which error is reported.
Result<Tokens> read_tokens(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "struct Tokens"));
  Tokens t;
  // Pairs each JSON key with the member it fills. A new member of Tokens needs a row here,
  // otherwise it keeps the default colour.
  const std::pair<const char*, Colour*> keys[] = {
      {"bg", &t.bg},
      {"surface", &t.surface},
      {"text", &t.text},
      {"text_muted", &t.text_muted},
      {"accent", &t.accent},
      {"mark", &t.mark},
      {"mark_current", &t.mark_current},
      {"wave_dim", &t.wave_dim},
      {"paper", &t.paper},
      {"rail", &t.rail},
      {"tick", &t.tick},
  };
  for (auto [key, out] : keys) {
    const Json* f = field(v, key);
    if (!f) return fail(missing_field(key));
    auto text = read_text(*f);
    if (!text) return fail(text.error());
    auto c = parse_colour(*text);
    if (!c) return fail(c.error());
    *out = *c;
  }
  return t;
}

}  // namespace

// All or nothing: one bad family fails the whole document, and families read before it are
// dropped. The result keeps the document's order, which matters to family_by_name when it falls
// back to the first entry. An empty array is accepted and gives an empty list.
Result<std::vector<Family>> read_families(std::string_view json) {
  auto doc = read_document(json);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail(invalid_type(*doc, "struct Document"));
  const Json* list = field(*doc, "families");
  if (!list) return fail(missing_field("families"));
  if (!list->is_array()) return fail(invalid_type(*list, "a sequence"));
  std::vector<Family> out;
  for (const Json& f : *list) {
    if (!f.is_object()) return fail(invalid_type(f, "struct Family"));
    Family fam;
    // Presence of all four keys is settled before a value is read, so the field() results below
    // can be dereferenced. It also ranks the errors: a family with a numeric name and no "dark" is
    // reported as missing field `dark`.
    for (const char* key : {"name", "description", "light", "dark"})
      if (!field(f, key)) return fail(missing_field(key));
    auto name = read_text(*field(f, "name"));
    if (!name) return fail(name.error());
    auto description = read_text(*field(f, "description"));
    if (!description) return fail(description.error());
    auto light = read_tokens(*field(f, "light"));
    if (!light) return fail(light.error());
    auto dark = read_tokens(*field(f, "dark"));
    if (!dark) return fail(dark.error());
    fam.name = std::move(*name);
    fam.description = std::move(*description);
    fam.light = *light;
    fam.dark = *dark;
    out.push_back(std::move(fam));
  }
  return out;
}

const std::vector<Family>& families() {
  // Initialised once, even when several threads arrive together. A failed read is kept as an empty
  // list and not retried, and family_by_name(name) then aborts.
  static const std::vector<Family> list = [] {
    auto read = read_families(tokens_json());
    if (!read) {
      log_message(LogLevel::Error, kThemesLogTarget, fmt::format("themes/tokens.json doesn't read: {}", read.error()));
      return std::vector<Family>{};
    }
    return std::move(*read);
  }();
  return list;
}

namespace {

// Folds just A-Z, byte by byte and independent of the locale; bytes of non-ASCII characters must
// match exactly. Equal sizes are required first, which keeps the index valid for both views.
bool same_ascii_caseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The returned reference points into `list`, so the list must outlive it; don't pass a temporary.
// Among names that differ in case alone, the earliest entry wins.
const Family& family_by_name(const std::vector<Family>& list, std::string_view name) {
  // The last fallback is list.front(), which is undefined on an empty vector, so the process stops
  // here with a logged reason.
  if (list.empty()) {
    log_message(LogLevel::Error, kThemesLogTarget, "themes/tokens.json holds the families");
    std::abort();
  }
  for (const Family& f : list)
    if (same_ascii_caseless(f.name, name)) return f;
  for (const Family& f : list)
    if (f.name == "Velmora") return f;
  return list.front();
}

// Searches the shared static list, so the reference stays valid until the program's static objects
// are destroyed.
const Family& family_by_name(std::string_view name) { return family_by_name(families(), name); }

const Family& current_family(std::string_view preferred_theme) {
  const char* env = std::getenv("VELMORA_THEME");
  // Once the variable passes this test the preference is no longer consulted: an unknown name in
  // it leads to family_by_name's own fallback, not to `preferred_theme`.
  if (env && *env && unicode::is_valid_utf8(env)) return family_by_name(env);
  return family_by_name(preferred_theme);
}

// The match is exact, so "Dark" or an empty value counts as no override, the same as an unset
// variable.
std::optional<bool> appearance_override() {
  const char* env = std::getenv("VELMORA_APPEARANCE");
  if (!env) return std::nullopt;
  std::string_view v(env);
  if (v == "dark") return true;
  if (v == "light") return false;
  return std::nullopt;
}

// A linear search that doesn't depend on the keys being sorted. The view points into this theme's
// strings and ends with them.
std::string_view KitTheme::color(std::string_view key) const {
  for (const auto& [k, v] : colors)
    if (k == key) return v;
  return {};
}

namespace {

// How one colour key follows from a family's tokens of one mode.
struct Rule {
  // Token copies a token's text, Alpha replaces its alpha digits, Blend mixes two tokens, Literal
  // is written out as given, and None leaves the key out of the theme.
  enum class Kind { None, Token, Alpha, Blend, Literal };
  Kind kind = Kind::None;
  const char* a = nullptr;  // token, or the colour blended from
  const char* b = nullptr;  // alpha digits, the colour blended toward, or the literal
  // Share of `b` in a blend: 0 gives `a` and 100 gives `b`. The other kinds ignore it.
  int percent = 0;
};

Rule token(const char* t) { return {Rule::Kind::Token, t, nullptr, 0}; }
Rule alpha(const char* t, const char* hh) { return {Rule::Kind::Alpha, t, hh, 0}; }
Rule blend(const char* x, const char* y, int p) { return {Rule::Kind::Blend, x, y, p}; }
Rule literal(const char* v) { return {Rule::Kind::Literal, nullptr, v, 0}; }
Rule none() { return {}; }

struct KeyRule {
  // The key and the strings inside the rules are bare pointers, so they must refer to storage that
  // lasts, such as the string literals used below.
  const char* key;
  Rule light;
  std::optional<Rule> dark;  // none: as in light themes
};

// Builds the whole table, then sorts it, so the lines can be grouped by rule instead of by key.
// Token names are looked up in the raw document and may go beyond the members of Tokens; a name
// that a mode's set lacks makes generation fail for the whole document.
std::vector<KeyRule> kit_rules() {
  std::vector<KeyRule> r;
  // Adds one row per key. Leaving out `dark` means that both modes use the `light` rule.
  auto each = [&](std::initializer_list<const char*> keys, Rule light, std::optional<Rule> dark = std::nullopt) {
    for (const char* k : keys) r.push_back({k, light, dark});
  };
  each({"accent.foreground", "description_list_label.foreground", "foreground", "group_box.foreground",
        "popover.foreground", "secondary.foreground", "sidebar.accent.foreground", "sidebar.foreground",
        "tab.active.foreground"},
       token("text"));
  each({"muted.foreground", "tab.foreground", "table.head.foreground"}, token("text_muted"));
  each({"background", "list.background"}, token("bg"));
  each({"accordion.background", "group_box.background", "table.background"}, token("surface"));
  each({"popover.background", "tab.active.background"}, token("elevated"));
  each({"list.head.background", "sidebar.background", "status_bar.background", "table.head.background",
        "title_bar.background"},
       token("chrome"));
  each({"border", "sidebar.border", "status_bar.border", "table.row.border", "title_bar.border"}, token("border"));
  each({"input.border", "switch.background"}, token("border_strong"));
  each({"caret", "chart.4", "drag_border", "info.background", "primary.background", "progress_bar.background",
        "sidebar.primary.background", "slider.bar.background"},
       token("accent"));
  each({"primary.hover.background"}, token("accent_hover"));
  each({"primary.active.background"}, token("accent_active"));
  each({"list.active.background", "table.active.background"}, token("accent_soft"));
  each({"info.foreground", "primary.foreground", "sidebar.primary.foreground"}, token("on_accent"));
  each({"danger.background"}, token("danger"));
  each({"success.background"}, token("success"));
  each({"warning.background"}, token("warning"));
  each({"selection.background"}, token("selection"));
  each({"ring"}, token("focus_ring"));
  each({"overlay"}, token("scrim"));
  // The digits are a hex alpha byte: an accent of "#2563EB" becomes "#2563EB66", where 0x66 is 102
  // of 255, or 40 percent.
  each({"list.active.border", "table.active.border"}, alpha("accent", "66"));
  each({"scrollbar.thumb.background"}, alpha("text_faint", "66"));
  each({"scrollbar.thumb.hover.background"}, alpha("text_faint", "AB"));
  each({"list.even.background"}, blend("bg", "text", 2));
  each({"list.hover.background", "secondary.background", "table.hover.background"}, blend("bg", "text", 5));
  each({"accent.background"}, blend("bg", "text", 6));
  each({"skeleton.background"}, blend("bg", "text", 7));
  each({"secondary.hover.background"}, blend("bg", "text", 8));
  each({"secondary.active.background"}, blend("bg", "text", 12));
  each({"sidebar.accent.background"}, blend("chrome", "text", 6));
  each({"table.even.background"}, blend("surface", "text", 2));
  each({"chart.1"}, blend("bg", "accent", 25));
  each({"chart.2"}, blend("bg", "accent", 50));
  each({"chart.3"}, blend("bg", "accent", 75));
  each({"chart.5"}, blend("text", "accent", 65));
  each({"scrollbar.background", "tab.background"}, literal("#00000000"));
  // Names without a leading "#" go into the theme as they are. Each must have an entry in the
  // shade table of resolve_palette_colour, or it can't be turned into a colour later.
  each({"chart.bearish"}, literal("red-600"));
  each({"chart.bullish"}, literal("green-600"));
  each({"chart.grid"}, literal("neutral-200/60"), literal("neutral-800/60"));
  each({"base.blue"}, literal("blue-600"), literal("blue-400"));
  each({"base.blue.light"}, literal("blue-400"), literal("blue-300"));
  each({"base.cyan"}, literal("cyan-600"), literal("cyan-400"));
  each({"base.cyan.light"}, literal("cyan-400"), literal("cyan-300"));
  each({"base.green"}, literal("green-600"), literal("green-400"));
  each({"base.green.light"}, literal("green-400"), literal("green-300"));
  each({"base.magenta"}, literal("purple-600"), literal("purple-400"));
  each({"base.magenta.light"}, literal("purple-400"), literal("purple-300"));
  each({"base.red"}, literal("red-600"), literal("red-400"));
  each({"base.red.light"}, literal("red-400"), literal("red-300"));
  each({"base.yellow"}, literal("yellow-600"), literal("yellow-400"));
  each({"base.yellow.light"}, literal("yellow-400"), literal("yellow-300"));
  // The same accent, slightly stronger in dark themes: 0x1A is 26 of 255, about 10 percent, and
  // 0x1F is 31, about 12 percent.
  each({"drop_target.background"}, alpha("accent", "1A"), alpha("accent", "1F"));
  each({"danger.foreground", "success.foreground", "warning.foreground"}, literal("#FFFFFF"), token("bg"));
  each({"slider.thumb.background"}, token("surface"), token("bg"));
  each({"tab_bar.background"}, token("sunken"), token("chrome"));
  each({"muted.background"}, token("sunken"), blend("bg", "text", 5));
  each({"tab_bar.segmented.background"}, blend("bg", "text", 7), token("surface"));
  each({"link.foreground"}, token("accent"), token("accent_hover"));
  each({"link.hover.foreground"}, token("accent_hover"), blend("text", "accent", 70));
  each({"link.active.foreground"}, token("accent_active"), blend("text", "accent", 55));
  each({"window.border"}, token("border_strong"), token("border"));
  // Light themes don't get this key at all, so KitTheme::color returns an empty view for it there.
  each({"description_list_label.background"}, none(), token("surface"));
  // This order carries over to KitTheme::colors. The keys are compared as string_view because `<`
  // on two char pointers would compare addresses.
  std::sort(r.begin(), r.end(), [](const KeyRule& x, const KeyRule& y) { return std::string_view(x.key) < y.key; });
  return r;
}

// Halves go to the even neighbour.
int blend_channel(int x, int y, int percent) {
  // Kept in hundredths to stay in integers. With x and y in 0..255 and percent in 0..100 this is a
  // weighted sum that can't be negative, which the remainder test below needs.
  int n = x * 100 + (y - x) * percent;
  int q = n / 100;
  int rem = n % 100;
  // From 0 to 255 at 50 percent n is 12750: q is 127 with remainder 50, and the odd q moves up to
  // 128. From 250 to 255 at 50 percent q is 252, already even, and stays.
  if (rem > 50 || (rem == 50 && q % 2 != 0)) ++q;
  return q;
}

using TokenTexts = std::map<std::string, std::string, std::less<>>;

// Gives the text for one colour key. Tokens are looked up by name in one mode's texts, so the same
// rule gives different colours for light and dark.
Result<std::string> apply_rule(const Rule& rule, const TokenTexts& tokens) {
  auto text_of = [&](const char* t) -> Result<std::string> {
    auto it = tokens.find(t);
    if (it == tokens.end()) return fail(missing_field(t));
    // Guarantees the seven characters of "#RRGGBB" that the substr calls below cut out.
    if (it->second.size() < 7) return fail(fmt::format("bad colour {}", it->second));
    return it->second;
  };
  switch (rule.kind) {
    case Rule::Kind::Token: return text_of(rule.a);
    case Rule::Kind::Alpha: {
      auto t = text_of(rule.a);
      if (!t) return t;
      // Any alpha the token had is replaced, not multiplied: "#11223380" with digits "66" gives
      // "#11223366".
      return t->substr(0, 7) + rule.b;
    }
    case Rule::Kind::Blend: {
      auto x = text_of(rule.a);
      if (!x) return x;
      auto y = text_of(rule.b);
      if (!y) return y;
      // Alpha digits are cut off before parsing, so they have no effect on the blend and the
      // result has six digits.
      auto cx = parse_colour(x->substr(0, 7));
      if (!cx) return fail(cx.error());
      auto cy = parse_colour(y->substr(0, 7));
      if (!cy) return fail(cy.error());
      // Each channel is mixed separately. "#FFFFFF" toward "#000000" at 5 percent gives 24225
      // hundredths per channel, so 242, and the text "#F2F2F2".
      return fmt::format("#{:02X}{:02X}{:02X}", blend_channel(cx->red(), cy->red(), rule.percent),
                         blend_channel(cx->green(), cy->green(), rule.percent),
                         blend_channel(cx->blue(), cy->blue(), rule.percent));
    }
    case Rule::Kind::Literal: return std::string(rule.b);
    case Rule::Kind::None: break;
  }
  return std::string();
}

}  // namespace

// Works on the raw document rather than on read_families, because the rules need tokens that
// Tokens doesn't hold. Each family must have both modes, and the first failing rule fails the
// whole call.
Result<std::vector<KitTheme>> generate_kit_themes(std::string_view tokens_document) {
  auto doc = read_document(tokens_document);
  if (!doc) return fail(doc.error());
  // A root that isn't an object is treated like one without the key, so both report missing field
  // `families`.
  const Json* list = doc->is_object() ? field(*doc, "families") : nullptr;
  if (!list || !list->is_array()) return fail(missing_field("families"));
  static const std::vector<KeyRule> rules = kit_rules();
  std::vector<KitTheme> out;
  for (const Json& fam : *list) {
    const Json* name = fam.is_object() ? field(fam, "name") : nullptr;
    if (!name || !name->is_string()) return fail(missing_field("name"));
    for (bool dark : {false, true}) {
      const Json* set = field(fam, dark ? "dark" : "light");
      if (!set || !set->is_object()) return fail(missing_field(dark ? "dark" : "light"));
      TokenTexts tokens;
      for (auto it = set->begin(); it != set->end(); ++it)
        if (it.value().is_string()) tokens[it.key()] = it.value().get<std::string>();
      KitTheme theme;
      theme.name = name->get<std::string>() + (dark ? " Dark" : " Light");
      theme.dark = dark;
      for (const KeyRule& kr : rules) {
        // A dark rule that is present wins even if its kind is None; otherwise the light rule
        // serves both modes.
        const Rule& rule = dark && kr.dark ? *kr.dark : kr.light;
        // Skipped before apply_rule, which would give an empty text and so leave the key in the
        // theme without a colour.
        if (rule.kind == Rule::Kind::None) continue;
        auto value = apply_rule(rule, tokens);
        if (!value) return fail(value.error());
        theme.colors.emplace_back(kr.key, std::move(*value));
      }
      out.push_back(std::move(theme));
    }
  }
  return out;
}

// Writes the layout that read_kit_themes expects, with the mode as the word "light" or "dark"
// instead of a flag.
std::string render_kit_themes(const std::vector<KitTheme>& themes) {
  Json root = Json::object();
  root["name"] = "Velmora";
  root["author"] = "velmora";
  Json list = Json::array();
  for (const KitTheme& t : themes) {
    Json theme = Json::object();
    theme["name"] = t.name;
    theme["mode"] = t.dark ? "dark" : "light";
    Json colors = Json::object();
    for (const auto& [k, v] : t.colors) colors[k] = v;
    theme["colors"] = std::move(colors);
    list.push_back(std::move(theme));
  }
  root["themes"] = std::move(list);
  // Non-ASCII characters are written unescaped, and invalid UTF-8 is replaced, where the library's
  // default would throw.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

const std::string& kit_themes_json() {
  // Computed once. If the tokens can't be turned into themes the text is empty, and it stays so
  // for the rest of the run.
  static const std::string text = [] {
    auto themes = generate_kit_themes(tokens_json());
    return themes ? render_kit_themes(*themes) : std::string();
  }();
  return text;
}

// Checks structure and types but not colours: values are kept as text, so palette names such as
// "neutral-200/60" pass through for resolve_palette_colour.
Result<std::vector<KitTheme>> read_kit_themes(std::string_view json) {
  auto doc = read_document(json);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail(invalid_type(*doc, "struct ThemeFamily"));
  const Json* list = field(*doc, "themes");
  if (!list) return fail(missing_field("themes"));
  if (!list->is_array()) return fail(invalid_type(*list, "a sequence"));
  std::vector<KitTheme> out;
  for (const Json& t : *list) {
    if (!t.is_object()) return fail(invalid_type(t, "struct Theme"));
    // As in read_families, absent keys are reported before wrong types, and the lookups below
    // can't give nullptr.
    for (const char* key : {"name", "mode", "colors"})
      if (!field(t, key)) return fail(missing_field(key));
    auto name = read_text(*field(t, "name"));
    if (!name) return fail(name.error());
    auto mode = read_text(*field(t, "mode"));
    if (!mode) return fail(mode.error());
    // Case matters: "Dark" fails with unknown variant `Dark`, expected `light` or `dark`.
    if (*mode != "light" && *mode != "dark") return fail(unknown_variant(*mode, {"light", "dark"}));
    const Json& colors = *field(t, "colors");
    if (!colors.is_object()) return fail(invalid_type(colors, "a map"));
    KitTheme theme;
    theme.name = std::move(*name);
    theme.dark = *mode == "dark";
    for (auto it = colors.begin(); it != colors.end(); ++it) {
      auto v = read_text(it.value());
      if (!v) return fail(v.error());
      theme.colors.emplace_back(it.key(), std::move(*v));
    }
    out.push_back(std::move(theme));
  }
  return out;
}

std::optional<std::string> resolve_palette_colour(std::string_view value) {
  // parse_colour serves just as a check here; the caller's own text is returned, with its letter
  // case and digit count.
  if (!value.empty() && value[0] == '#') {
    if (parse_colour(value)) return std::string(value);
    return std::nullopt;
  }
  static const std::map<std::string, std::string, std::less<>> shades = {
      {"blue-300", "#93C5FD"},   {"blue-400", "#60A5FA"},   {"blue-600", "#2563EB"},    {"cyan-300", "#67E8F9"},
      {"cyan-400", "#22D3EE"},   {"cyan-600", "#0891B2"},   {"green-300", "#86EFAC"},   {"green-400", "#4ADE80"},
      {"green-600", "#16A34A"},  {"purple-300", "#D8B4FE"}, {"purple-400", "#C084FC"},  {"purple-600", "#9333EA"},
      {"red-300", "#FCA5A5"},    {"red-400", "#F87171"},    {"red-600", "#DC2626"},     {"yellow-300", "#FDE047"},
      {"yellow-400", "#FACC15"}, {"yellow-600", "#CA8A04"}, {"neutral-200", "#E5E5E5"}, {"neutral-800", "#262626"},
  };
  std::string_view name = value;
  std::optional<int> opacity;
  // An optional "/percent" suffix. It must be one to three decimal digits with a value up to 100,
  // so "blue-600/" and "blue-600/101" both give none.
  if (auto slash = value.find('/'); slash != std::string_view::npos) {
    name = value.substr(0, slash);
    int pct = 0;
    auto digits = value.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      pct = pct * 10 + (c - '0');
    }
    if (pct > 100) return std::nullopt;
    opacity = pct;
  }
  // std::less<> lets the map be searched with a string_view, without building a std::string.
  auto it = shades.find(name);
  if (it == shades.end()) return std::nullopt;
  // Without a suffix the text keeps six digits, while "/100" yields eight, ending in FF.
  if (!opacity) return it->second;
  // Scales the percentage to a byte with the rounding used for blends: 60 gives 15300 hundredths,
  // so 153, written as 99.
  int a = blend_channel(0, 255, *opacity);
  return fmt::format("{}{:02X}", it->second, a);
}

}  // namespace velmora
