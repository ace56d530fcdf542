/*
 * Pins down how settings behave in memory, apart from the file they are kept in: defaults,
 * validation, the context size choice, patches and the JSON text. Validation tests start from
 * default_settings, change a field or two and compare the exact message, so both the wording and
 * the order of the checks are fixed. HOME is set through a TempEnv where a completed folder
 * matters, because validate_settings takes no home argument and reads it from the environment. The
 * JSON tests cover both directions, with patches decoded under stricter presence rules than whole
 * settings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "settings/codec.h"
#include "settings/settings.h"
#include "temp_env.h"

using namespace settings;

namespace {

// Folds both outcomes into one string, so a table row can expect either "(ok)" or a message. The
// error kind is checked here too: a refusal of another kind fails the test even when its text
// matches.
std::string invalid_text(const Settings& s) {
  auto r = validate_settings(s);
  if (r.ok()) return "(ok)";
  EXPECT_TRUE(is_invalid(r.error()));
  return r.error().text();
}

}  // namespace

TEST(Settings, Defaults) {
  Settings d = default_settings("/home/ana");
  EXPECT_EQ(d.model, "turbo");
  EXPECT_EQ(d.language, "auto");
  EXPECT_FALSE(d.tldr);
  EXPECT_EQ(d.tldrModel, "sonnet");
  EXPECT_EQ(d.fileFormat, "");
  EXPECT_EQ(d.folder, "/home/ana/Documents/Transcripts");
  EXPECT_EQ(d.windowWidth, 1100);
  EXPECT_EQ(d.windowHeight, 720);
  // A trailing slash on the home must not give a double slash, and an empty home gives a relative
  // folder, not one under the root.
  EXPECT_EQ(default_settings("/home/ana/").folder, "/home/ana/Documents/Transcripts");
  EXPECT_EQ(default_settings("").folder, "Documents/Transcripts");
}

TEST(Settings, ValidateDefaultsUnchanged) {
  velmora_test::TempEnv env;
  setenv("HOME", "/home/ana", 1);
  Settings d = default_settings("/home/ana");
  auto r = validate_settings(d);
  ASSERT_TRUE(r.ok());
  // Validation returns a settings value that may have been completed. Here no field needs
  // completing, so the result must equal the input in full.
  EXPECT_EQ(*r, d);
}

TEST(Settings, ValidationMessagesInOrder) {
  velmora_test::TempEnv env;
  setenv("HOME", "/home/ana", 1);
  const Settings base = default_settings("/home/ana");
  struct Case {
    std::function<void(Settings&)> change;
    std::string want;
  };
  const Case cases[] = {
      {[](Settings& s) { s.model = "Turbo"; }, "unknown model \"Turbo\""},
      {[](Settings& s) { s.model = "large-v3-Turbo"; }, "unknown model \"large-v3-Turbo\""},
      {[](Settings& s) { s.model = "large-v3-turbo"; }, "(ok)"},
      {[](Settings& s) { s.model = ""; }, "unknown model \"\""},
      {[](Settings& s) { s.model = "/models/ggml-base.bin"; }, "unknown model \"/models/ggml-base.bin\""},
      {[](Settings& s) { s.model = "x\ty"; }, "unknown model \"x\\ty\""},
      {[](Settings& s) {
         // Two bad fields at once: the message is about the model, so the model is checked before
         // the context size.
         s.model = "bad";
         s.tldrContext = "1";
       },
       "unknown model \"bad\""},
      {[](Settings& s) { s.tldrContext = "2047"; }, "choose Automatic, provider settings, or 2048 to 1048576 tokens"},
      {[](Settings& s) { s.tldrContext = "1048577"; },
       "choose Automatic, provider settings, or 2048 to 1048576 tokens"},
      {[](Settings& s) { s.tldrContext = "+4096"; }, "(ok)"},
      {[](Settings& s) { s.fileFormat = "MD"; }, "unknown file format \"MD\""},
      {[](Settings& s) {
         // An empty folder is refused only when a file format asks for transcript files. With no
         // format, as in the next row, the same empty folder passes.
         s.fileFormat = "md";
         s.folder = "";
       },
       "choose a folder for the transcript files"},
      {[](Settings& s) {
         s.fileFormat = "";
         s.folder = "";
       },
       "(ok)"},
      {[](Settings& s) { s.folder = "notes"; }, "the transcripts folder must be a full path, not \"notes\""},
      {[](Settings& s) {
         s.fileFormat = "txt";
         s.folder = "/x";
       },
       "(ok)"},
  };
  for (const auto& c : cases) {
    // Each row changes its own copy, so one case cannot leak into the next.
    Settings s = base;
    c.change(s);
    EXPECT_EQ(invalid_text(s), c.want) << c.want;
  }
}

// A path is read by the system only up to a NUL byte: "/x/y\0/../../b"
// would write into /b. Such a folder is refused wherever the byte sits,
// with or without a file format.
TEST(Settings, AFolderWithANulByteIsInvalid) {
  velmora_test::TempEnv env;
  setenv("HOME", "/home/ana", 1);
  using namespace std::string_literals;
  struct Case {
    std::string format;
    std::string folder;
    std::string quoted;
  };
  // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end. The raw
  // strings hold the four characters \x00, which is how the message shows that byte. The
  // "relative" row also shows that the NUL check comes before the full path check.
  const Case cases[] = {
      {"md", "/x/y\0/../../elsewhere"s, R"("/x/y\x00/../../elsewhere")"},
      {"", "/home/ana/notes\0"s, R"("/home/ana/notes\x00")"},
      {"txt", "\0/tmp"s, R"("\x00/tmp")"},
      {"", "relative\0"s, R"("relative\x00")"},
  };
  for (const auto& c : cases) {
    Settings s = default_settings("/home/ana");
    s.fileFormat = c.format;
    s.folder = c.folder;
    auto r = validate_settings(s);
    ASSERT_FALSE(r.ok()) << c.quoted;
    EXPECT_TRUE(is_invalid(r.error()));
    EXPECT_EQ(r.error().text(), "invalid folder " + c.quoted + ": a path cannot contain a NUL byte");
  }
}

TEST(Settings, ValidationCompletesEmptyFields) {
  velmora_test::TempEnv env;
  setenv("HOME", "/home/ana", 1);
  Settings s = default_settings("/home/ana");
  s.language = "";
  s.tldrModel = "";
  // The defaults have no file format, so this empty folder is completed from HOME and not refused.
  s.folder = "";
  s.windowWidth = 5;  // not checked here
  auto r = validate_settings(s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->language, "auto");
  EXPECT_EQ(r->tldrModel, "sonnet");
  EXPECT_EQ(r->folder, "/home/ana/Documents/Transcripts");
  // The window range is applied when a file is loaded, so validation hands the 5 back as it came.
  EXPECT_EQ(r->windowWidth, 5);
}

TEST(Settings, TldrContextChoices) {
  using K = TldrContext::Kind;
  EXPECT_EQ(parse_tldr_context(""), (TldrContext{K::Automatic, 0}));
  EXPECT_EQ(parse_tldr_context("provider"), (TldrContext{K::ProviderSettings, 0}));
  EXPECT_EQ(parse_tldr_context("2048"), (TldrContext{K::TokenCount, 2048}));
  EXPECT_EQ(parse_tldr_context("+4096"), (TldrContext{K::TokenCount, 4096}));
  // Leading zeros are read as decimal, so "004096" is 4096 and not an octal number.
  EXPECT_EQ(parse_tldr_context("004096"), (TldrContext{K::TokenCount, 4096}));
  EXPECT_EQ(parse_context_choice("1048576"), (TldrContext{K::TokenCount, 1048576}));
  // Both ends of the range are tried one step outside (2047 and 1048577). The long row of nines
  // does not fit in 64 bits and must be refused, not wrapped into a valid count.
  for (const char* bad :
       {"-2048", "4k", " 4096", "Provider", "+", "-", "++4096", "2047", "1048577", "99999999999999999999999", "4096 "})
    EXPECT_FALSE(parse_tldr_context(bad).has_value()) << bad;
}

TEST(Settings, PatchAndLabel) {
  Settings s = default_settings("/h");
  Patch p;
  p.tldr = true;
  Settings before = s;
  apply_patch(p, s);
  // The same single change on the snapshot must make the two equal again, which proves that the
  // patch touched no other field.
  before.tldr = true;
  EXPECT_EQ(s, before);
  EXPECT_EQ(job_label(s), "turbo, auto, TLDR");
  s.tldr = false;
  EXPECT_EQ(s.label(), "turbo, auto");

  // An empty string in a patch is a value and clears the field; only an unset member leaves it
  // alone. The language stays empty after apply_patch and becomes "auto" in validation.
  Patch clear;
  clear.language = "";
  clear.groupingModel = "";
  clear.fileFormat = "";
  s.groupingModel = "ollama:x";
  apply_patch(clear, s);
  EXPECT_EQ(s.groupingModel, "");
  velmora_test::TempEnv env;
  auto v = validate_settings(s);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->language, "auto");
}

TEST(SettingsJson, WireForm) {
  Settings s = default_settings("/h");
  s.folder = "/a&b<c>";
  // The wire form is compact, in a fixed member order, with &, < and > escaped. The groupingModel
  // and tldrContext members are left out while they are empty.
  EXPECT_EQ(to_json(s),
            "{\"model\":\"turbo\",\"language\":\"auto\",\"tldr\":false,\"tldrModel\":\"sonnet\","
            "\"fileFormat\":\"\",\"folder\":\"/a\\u0026b\\u003cc\\u003e\",\"fileTimestamps\":false,"
            "\"keepAudio\":false,\"windowWidth\":1100,\"windowHeight\":720}");
  s.groupingModel = "g";
  s.tldrContext = "provider";
  // Encoding does not clamp: -3 is written as it is.
  s.windowWidth = -3;
  std::string j = to_json(s);
  EXPECT_NE(j.find("\"keepAudio\":false,\"groupingModel\":\"g\",\"tldrContext\":\"provider\","
                   "\"windowWidth\":-3,"),
            std::string::npos)
      << j;
}

TEST(SettingsJson, DecodeSettings) {
  // Starts from a bare Settings, not from default_settings. Decoding matches names in any letter
  // case, skips unknown members and fills in no defaults, so the null folder ends up empty.
  Settings s;
  ASSERT_TRUE(decode_settings(R"({"Model":"small","TLDR":true,"windowWidth":1200,"other":[1,2],
                                  "folder":null,"tldrModel":"x"})",
                              s)
                  .ok());
  EXPECT_EQ(s.model, "small");
  EXPECT_TRUE(s.tldr);
  EXPECT_EQ(s.windowWidth, 1200);
  EXPECT_EQ(s.folder, "");
  EXPECT_EQ(s.tldrModel, "x");

  // One target serves all three failing decodes, since only the returned status is checked and not
  // what a failed decode leaves behind.
  Settings t;
  auto st = decode_settings(R"({"tldr":"yes"})", t);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal string into Go struct field Settings.tldr of type bool");
  auto w = decode_settings(R"({"windowWidth":"wide"})", t);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().text(), "json: cannot unmarshal string into Go struct field Settings.windowWidth of type int");
  auto arr = decode_settings("[]", t);
  ASSERT_FALSE(arr.ok());
  EXPECT_EQ(arr.error().text(), "json: cannot unmarshal array into Go value of type settings.Settings");
}

TEST(SettingsJson, DecodePatch) {
  Patch p;
  ASSERT_TRUE(decode_patch(R"({"tldr":null,"language":"de","folder":null,"keepAudio":false,
                               "windowWidth":5,"groupingModel":""})",
                           p)
                  .ok());
  // A null counts as absent, while false and "" are real values. Mixing these up would make a
  // patch either reset fields it never meant to change or lose a request to clear one.
  EXPECT_FALSE(p.tldr.has_value());
  EXPECT_EQ(p.language, std::optional<std::string>("de"));
  EXPECT_FALSE(p.folder.has_value());
  EXPECT_EQ(p.keepAudio, std::optional<bool>(false));
  EXPECT_EQ(p.groupingModel, std::optional<std::string>(""));
  EXPECT_FALSE(p.model.has_value());

  Patch q;
  auto st = decode_patch(R"({"folder":3})", q);
  ASSERT_FALSE(st.ok());
  // The message names Patch, not Settings, so the two decoders can be told apart by their errors.
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal number into Go struct field Patch.folder of type string");
}
