// A release forge on loopback for the updater's tests: a release list, signed
// feeds and package files served by the test server.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "update_support.h"

namespace velmora::updates::testing {

using J = nlohmann::ordered_json;

struct Forge {
  velmora_test::LoopbackServer server;
  velmora_test::TestKey key = velmora_test::TestKey::make();
  J releases = J::array();
  int next = 0;

  std::string base() const { return server.url("/owner/repo"); }
  static std::string list_target() { return "/api/v1/repos/owner/repo/releases?limit=10&page=1&draft=false"; }

  // Serves a file and returns its asset entry.
  J asset(const std::string& name, const std::string& body, int status = 200) {
    std::string target = "/files/" + std::to_string(next++) + "/" + name;
    server.set(target, velmora_test::LoopbackServer::Reply{status, body, 0});
    return J{{"name", name}, {"browser_download_url", server.url(target)}};
  }

  static J package(const std::string& id, const std::string& version, const std::string& file,
                   const std::string& data) {
    return J{{"PackageId", id},     {"Version", version},  {"Type", "Full"},
             {"FileName", file},    {"SHA1", ""},          {"SHA256", velmora_test::sha256_hex(data)},
             {"Size", data.size()}, {"NotesMarkdown", ""}, {"NotesHtml", ""}};
  }

  static std::string feed_text(const std::vector<J>& packages) {
    J doc{{"Assets", J::array()}};
    for (const J& p : packages) doc["Assets"].push_back(p);
    return doc.dump();
  }

  // A release with a feed for `channel` signed with `signer` (the forge's
  // key when null), its trusted comment naming `signed_as` (the feed's own
  // name when null).
  J& add_release(const std::string& feed, const char* published, bool prerelease = false, bool draft = false,
                 const std::string& channel = "stable", const velmora_test::TestKey* signer = nullptr,
                 bool legacy = false, const char* signed_as = nullptr) {
    J r{{"tag_name", "v" + std::to_string(next)}, {"draft", draft}, {"prerelease", prerelease}};
    r["published_at"] = published ? J(published) : J(nullptr);
    r["assets"] = J::array();
    std::string name = "releases." + channel + ".json";
    r["assets"].push_back(asset(name, feed));
    const std::string trusted = std::string("timestamp:0\tfile:") + (signed_as ? signed_as : name.c_str()) + "\thashed";
    r["assets"].push_back(asset(name + ".minisig", (signer ? *signer : key).sign(feed, legacy, trusted)));
    releases.push_back(r);
    return releases.back();
  }

  void publish() { server.set(list_target(), releases.dump()); }
};

}  // namespace velmora::updates::testing
