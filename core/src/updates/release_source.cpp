/*
 * Finds update packages in a forge's release list and downloads them. get_release_feed fetches one
 * page of releases, drops those not wanted, and for each one left looks for a feed file with its
 * signature. A feed is parsed only after its signature and its signed file name have been checked,
 * and the packages of the accepted feeds are gathered into one result. Downloading fetches the
 * release list again and looks the package up by file name. Malformed JSON, wrong types and
 * repeated keys become error results.
 */
#include "updates/release_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "client/log.h"
#include "protocol/json.h"
#include "text/unicode.h"
#include "updates/build_config.h"

namespace velmora::updates {
namespace {

// Equal lengths turn the prefix test into a test of the whole string. Only ASCII letters are
// folded.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && unicode::starts_with_ascii_ci(a, b);
}

// Thrown from the parser callback, whose return value can only keep or drop an element, to stop
// the parse at once. Neither type leaves parse_document.
struct DuplicateKey {
  std::string key;
};
struct TooDeep {};

// A whole JSON text, white space around it allowed; a key given twice in
// one object is an error.
Result<Json> parse_document(std::string_view text) {
  // One set of seen keys for each object now open, the innermost last. A key may thus repeat at
  // different levels: {"a":[{"a":1}]} passes, {"a":1,"a":2} fails. Arrays need no set.
  std::vector<std::set<std::string>> keys;
  try {
    Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          if (depth > json_nesting_limit) throw TooDeep{};
          keys.emplace_back();
          break;
        case Json::parse_event_t::array_start:
          if (depth > json_nesting_limit) throw TooDeep{};
          break;
        case Json::parse_event_t::key: {
          std::string k = parsed.get<std::string>();
          if (!keys.back().insert(k).second) throw DuplicateKey{k};
          break;
        }
        // Must match the push at object_start, or the keys that follow would be checked against
        // the wrong object.
        case Json::parse_event_t::object_end: keys.pop_back(); break;
        default: break;
      }
      return true;
    };
    // The two flags turn exceptions on and comment support off, so a syntax error reaches the
    // catch below.
    return Json::parse(text.begin(), text.end(), cb, true, false);
  } catch (const DuplicateKey& d) { return fail(duplicate_field(d.key)); } catch (const TooDeep&) {
    return fail("nested too deeply");
  } catch (const Json::exception& e) {
    std::string_view what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (size_t p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    // Copied into a string because the view points into the exception's own text.
    return fail(std::string(what));
  }
}

// Other keys are ignored, so a server may send more than is read here. Both fields must be
// present, since one is used to match the asset and the other to fetch it.
Result<Asset> read_asset(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "struct Asset"));
  Asset a;
  bool has_name = false, has_url = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "name") {
      auto t = read_text(it.value());
      if (!t) return fail(t.error());
      a.name = *t;
      has_name = true;
    } else if (it.key() == "browser_download_url") {
      auto t = read_text(it.value());
      if (!t) return fail(t.error());
      a.browser_download_url = *t;
      has_url = true;
    }
  }
  if (!has_name) return fail(missing_field("name"));
  if (!has_url) return fail(missing_field("browser_download_url"));
  return a;
}

// No field is required and unknown ones are skipped, but a known field of the wrong type fails the
// release, and with it the whole list. The same goes for a single bad asset.
Result<Release> read_release(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "struct Release"));
  Release r;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const Json& x = it.value();
    if (k == "prerelease" || k == "draft") {
      auto f = read_flag(x);
      if (!f) return fail(f.error());
      (k == "draft" ? r.draft : r.prerelease) = *f;
    } else if (k == "published_at") {
      // A null date counts as no date; releases_to_examine puts such a release last.
      if (x.is_null()) continue;
      auto t = read_text(x);
      if (!t) return fail(t.error());
      r.published_at = *t;
    } else if (k == "assets") {
      if (!x.is_array()) return fail(invalid_type(x, "a sequence"));
      for (const Json& e : x) {
        auto a = read_asset(e);
        if (!a) return fail(a.error());
        r.assets.push_back(std::move(*a));
      }
    }
  }
  return r;
}

// An absent key and a null both give an empty string; only a value of another type is an error.
// Callers that need the key must test for it themselves.
Result<std::string> optional_text(const Json& pkg, const char* key) {
  auto it = pkg.find(key);
  if (it == pkg.end() || it->is_null()) return std::string();
  return read_text(*it);
}

Result<FeedPackage> read_package(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "struct ReleaseEntry"));
  FeedPackage p;
  struct Field {
    const char* key;
    std::string* out;
    bool required;
  };
  // Each entry pairs a JSON key with the member of p it fills, so a new text field needs one more
  // row. The pointers refer to the local p and are used only in the loop below.
  const Field fields[] = {{"PackageId", &p.package_id, true},
                          {"Version", &p.version, true},
                          {"Type", &p.type, true},
                          {"FileName", &p.file_name, true},
                          {"SHA1", &p.sha1, false},
                          {"SHA256", &p.sha256, true},
                          {"NotesMarkdown", &p.notes_markdown, false},
                          {"NotesHtml", &p.notes_html, false}};
  for (const Field& f : fields) {
    if (f.required && !v.contains(f.key)) return fail(missing_field(f.key));
    auto t = optional_text(v, f.key);
    // The key is put in front so that the message tells which field was wrong.
    if (!t) return fail(fmt::format("{}: {}", f.key, t.error()));
    *f.out = *t;
  }
  auto size = v.find("Size");
  if (size == v.end()) return fail(missing_field("Size"));
  auto n = read_u64(*size);
  if (!n) return fail(fmt::format("Size: {}", n.error()));
  p.size = *n;
  return p;
}

}  // namespace

std::string_view built_in_base_url() { return VELMORA_UPDATE_BASE_URL; }
std::string_view built_in_update_key() { return VELMORA_UPDATE_KEY; }

// Errors are marked as coming from the built-in key, to tell them apart from problems with a
// downloaded signature.
Result<PublicKey> load_update_key(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.remove_suffix(1);
  auto key = decode_public_key(text);
  if (!key) return fail(fmt::format("the built-in update key: {}", key.error()));
  return key;
}

// Splits the base at the first slash after the host and puts the API path between the halves: host
// H with path a/b/ becomes H/api/v1/repos/a/b. Without a scheme or a path both halves stay empty.
std::string derive_api_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string host_part, repo;
  if (size_t sep = base.find("://"); sep != std::string_view::npos) {
    std::string_view scheme = base.substr(0, sep);
    std::string_view rest = base.substr(sep + 3);
    if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
      host_part = fmt::format("{}://{}", scheme, rest.substr(0, slash));
      repo = std::string(rest.substr(slash + 1));
    }
  }
  return fmt::format("{}/api/v1/repos/{}", host_part, repo);
}

// All or nothing: one unreadable release fails the list. The prefix marks the error as one of
// content, not of transfer.
Result<std::vector<Release>> parse_release_list(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail("Json error: " + doc.error());
  if (!doc->is_array()) return fail("Json error: " + invalid_type(*doc, "a sequence"));
  std::vector<Release> out;
  for (const Json& v : *doc) {
    auto r = read_release(v);
    if (!r) return fail("Json error: " + r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Does no signature check of its own; get_release_feed calls it only with text that has already
// passed verify.
Result<ReleaseFeed> parse_release_feed(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail(doc.error());
  if (!doc->is_object()) return fail(invalid_type(*doc, "struct ReleaseFeed"));
  auto assets = doc->find("Assets");
  if (assets == doc->end()) return fail(missing_field("Assets"));
  if (!assets->is_array()) return fail(invalid_type(*assets, "a sequence"));
  ReleaseFeed feed;
  for (const Json& v : *assets) {
    auto p = read_package(v);
    if (!p) return fail(p.error());
    feed.assets.push_back(std::move(*p));
  }
  return feed;
}

// Drafts are dropped even when prereleases are allowed. The rest is ordered newest first.
std::vector<Release> releases_to_examine(std::vector<Release> releases, bool allow_prerelease) {
  std::vector<Release> kept;
  for (Release& r : releases)
    if (!r.draft && (allow_prerelease || !r.prerelease)) kept.push_back(std::move(r));
  // Dates are compared as text, larger first, and a release without a date goes after those with
  // one. Two undated releases compare as equal, as the sort's ordering rule demands, and the
  // stable sort keeps equal ones in the server's order.
  std::stable_sort(kept.begin(), kept.end(), [](const Release& a, const Release& b) {
    if (!a.published_at || !b.published_at) return a.published_at.has_value() && !b.published_at.has_value();
    return *a.published_at > *b.published_at;
  });
  return kept;
}

ForgeDownloadSource::ForgeDownloadSource(std::string api_base, bool allow_prerelease, HttpOptions http)
    : api_base_(std::move(api_base)), allow_prerelease_(allow_prerelease), http_(http) {}

// Takes the first asset with exactly this name, going through the releases from newest to oldest.
// If that transfer fails the search ends; no later release is tried. The package's SHA-256 is not
// compared here, so success means only that the transfer worked.
Result<Unit> ForgeDownloadSource::download(const FeedPackage& package, const std::filesystem::path& file) const {
  std::string list_url = fmt::format("{}/releases?limit={}&page=1&draft=false", api_base_, kReleasesPerCheck);
  auto text = http_.get_text(list_url, "application/json");
  if (!text) return fail(fmt::format("{}: {}", list_url, text.error()));
  auto list = parse_release_list(*text);
  if (!list) return fail(list.error());
  for (const Release& r : releases_to_examine(std::move(*list), allow_prerelease_)) {
    for (const Asset& a : r.assets) {
      if (a.name != package.file_name) continue;
      // The size is known from the verified feed: nothing longer is read.
      auto got = http_.download(a.browser_download_url, file, package.size);
      if (!got) return fail(fmt::format("{}: {}", a.browser_download_url, got.error()));
      return Unit{};
    }
  }
  return fail(fmt::format("no release carries the file {}", package.file_name));
}

// download_ is built from api_base_. Members are initialised in the order the class declares them,
// so api_base_ must stay declared ahead of download_.
ReleaseSource::ReleaseSource(std::string_view base_address, PublicKey key, bool allow_prerelease, HttpOptions http)
    : api_base_(derive_api_base(base_address)),
      download_(api_base_, allow_prerelease, http),
      key_(key),
      http_(http),
      allow_prerelease_(allow_prerelease) {}

// The limit keeps an oversized reply from filling memory; lists, feeds and signatures all come
// through here.
Result<std::string> ReleaseSource::fetch_text(std::string_view address) const {
  auto body = http_.get_text(address, "application/json", kMaxTextBytes);
  if (!body) return fail(fmt::format("{}: {}", address, body.error()));
  return body;
}

Result<ReleaseFeed> ReleaseSource::get_release_feed(std::string_view channel) {
  const std::string feed_name = fmt::format("releases.{}.json", channel);
  const std::string signature_name = fmt::format("{}.minisig", feed_name);
  const std::string list_url = fmt::format("{}/releases?limit={}&page=1&draft=false", api_base_, kReleasesPerCheck);
  auto text = fetch_text(list_url);
  if (!text) return fail(text.error());
  auto list = parse_release_list(*text);
  if (!list) return fail(list.error());
  // One page is all a check looks at, whatever the server sent.
  if (list->size() > static_cast<size_t>(kReleasesPerCheck)) list->resize(kReleasesPerCheck);

  ReleaseFeed result;
  // Together these tell apart two cases that both leave the result empty: no signed feed was
  // found, which is a success with no packages, and signed feeds were found but none held up,
  // which is an error.
  bool signed_feed_seen = false;
  bool verified_any = false;
  std::string last_error;
  // Logs each problem but keeps only the latest for the caller. One bad release thus doesn't stop
  // the others from being used.
  auto skip = [&](std::string message) {
    log_message(LogLevel::Warn, kSourceLog, message);
    last_error = std::move(message);
  };
  for (const Release& r : releases_to_examine(std::move(*list), allow_prerelease_)) {
    const Asset* feed = nullptr;
    const Asset* sig = nullptr;
    for (const Asset& a : r.assets) {
      // The first match wins. The pointers stay valid because r.assets isn't changed during the
      // pass.
      if (!feed && same_ignoring_case(a.name, feed_name)) feed = &a;
      if (!sig && same_ignoring_case(a.name, signature_name)) sig = &a;
    }
    // A release lacking either file is passed over silently and doesn't count as a failed feed.
    if (!feed || !sig) continue;
    signed_feed_seen = true;
    auto feed_text = fetch_text(feed->browser_download_url);
    auto sig_text = fetch_text(sig->browser_download_url);
    if (!feed_text || !sig_text) {
      skip(fmt::format("update list {}: {}", feed->browser_download_url,
                       !feed_text ? feed_text.error() : sig_text.error()));
      continue;
    }
    std::string problem;
    // The order of this chain matters: the file name is read from the comment only after verify
    // has proved it, and the feed is parsed last, so unverified text never reaches the JSON
    // parser.
    auto signature = decode_signature(*sig_text);
    if (!signature) {
      problem = fmt::format("unreadable signature: {}", signature.error());
    } else if (auto ok = verify(key_, *signature, *feed_text); !ok) {
      problem = fmt::format("bad signature: {}", ok.error());
    } else if (auto named = signed_file_name(signature->trusted_comment);
               !named || !same_ignoring_case(*named, feed_name)) {
      // The trusted comment is signed too: it says which list these bytes
      // are, so another channel's list can't stand in for this one.
      problem = named ? fmt::format("bad signature: it is for {}, not {}", *named, feed_name)
                      : fmt::format("bad signature: it names no file, not {}", feed_name);
    } else if (auto doc = parse_release_feed(*feed_text); !doc) {
      problem = fmt::format("unreadable list: {}", doc.error());
    } else {
      // Set even when the feed lists no packages: a verified empty list is a valid answer.
      // Packages are appended release by release without removing duplicates, so choosing the
      // newest is left to the caller.
      verified_any = true;
      for (FeedPackage& p : doc->assets) result.assets.push_back(std::move(p));
      continue;
    }
    skip(fmt::format("update list {} ignored: {}", feed->browser_download_url, problem));
  }
  // Signed lists that all failed are a failed check, not "up to date".
  if (signed_feed_seen && !verified_any) return fail(last_error);
  return result;
}

Result<Unit> ReleaseSource::download_release_entry(const FeedPackage& package, const std::filesystem::path& file) {
  return download_.download(package, file);
}

}  // namespace velmora::updates
