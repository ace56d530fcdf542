/*
 * Runs yt-dlp for one link and turns what it leaves in the work directory into a media path and
 * metadata. The output template and the later lookups share the "source." file name, so they have
 * to change together. A failure at any step ends the fetch with an error, and cleaning the
 * directory is left to the caller.
 */
#include "pipeline/download.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "execx/execx.h"
#include "base/errors.h"
#include "base/filepath.h"
#include "base/os.h"
#include "base/url.h"

namespace pipeline {

// yt-dlp fills in %(ext)s itself, giving names such as source.webm beside source.info.json.
std::vector<std::string> ytdlp_args(const std::string& work_dir, const std::string& link) {
  return {"-f",
          "bestaudio/best",
          "--write-info-json",
          "--no-playlist",
          "--playlist-items",
          "1",
          "--no-write-playlist-metafiles",
          "--quiet",
          "--no-warnings",
          "--no-progress",
          "-o",
          base::join_path(work_dir, "source.%(ext)s"),
          link};
}

base::Result<InfoJson> decode_info_json(std::string_view text) {
  InfoJson info;
  auto st = decode_info_json(text, info);
  if (!st.ok()) return st.error();
  return info;
}

MediaInfo media_info_from(const InfoJson& info, const std::string& link) {
  MediaInfo m;
  m.title = info.title;
  m.channel = info.channel.empty() ? info.uploader : info.channel;
  // 20240131 becomes 2024-01-31; a value of any other length leaves uploaded unset.
  if (info.upload_date.size() == 8)
    m.uploaded =
        info.upload_date.substr(0, 4) + "-" + info.upload_date.substr(4, 2) + "-" + info.upload_date.substr(6, 2);
  double ns = info.duration * 1e9;
  if (ns > 0) {  // NaN compares false
    // The int64 maximum rounds up to 2^63 as a double, which no longer fits, so the comparison has
    // to include equality. An ordinary 12.5 seconds becomes 12500000000 ns.
    constexpr double max = static_cast<double>(std::numeric_limits<int64_t>::max());
    m.duration = Nanos(ns >= max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ns));
  }
  // The stored and shown source never carries a user name or password.
  m.source = base::strip_url_user(info.webpage_url.empty() ? link : info.webpage_url);
  return m;
}

std::string pick_media_file(std::vector<std::string> names) {
  // Directory order isn't fixed, so sorting makes the choice repeatable. From source.info.json,
  // source.m4a.part and source.webm the last is taken.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (n.size() < 7 || n.rfind("source.", 0) != 0) continue;
    if (n.ends_with(".info.json") || n.ends_with(".part") || n.ends_with(".ytdl")) continue;
    return n;
  }
  return {};
}

base::Result<Download> download_media(const base::Context& ctx, const std::string& link, const std::string& work_dir) {
  auto st = execx::run(ctx, "yt-dlp", ytdlp_args(work_dir, link));
  if (!st.ok()) return st.error();

  const std::string info_path = base::join_path(work_dir, "source.info.json");
  auto f = base::File::open(info_path, O_RDONLY | O_CLOEXEC);
  if (!f.ok()) return base::Error::wrap("reading yt-dlp metadata", f.error());
  auto text = f->read_all();
  if (!text.ok()) return base::Error::wrap("parsing yt-dlp metadata", text.error());
  auto info = decode_info_json(*text);
  if (!info.ok()) return base::Error::wrap("parsing yt-dlp metadata", info.error());

  Download d;
  d.info = media_info_from(*info, link);
  auto names = base::read_dir(work_dir);
  // An unreadable directory counts as empty and ends in the error below.
  std::string name = pick_media_file(names.ok() ? *names : std::vector<std::string>{});
  if (name.empty()) return base::Error("yt-dlp finished but no media file was found");
  d.media_path = base::join_path(work_dir, name);
  return d;
}

}  // namespace pipeline
