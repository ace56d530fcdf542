// Speech model files for whisper-cli: the alias catalogue, the models offered
// for choice, the per-user models folder and on-demand downloads that are
// never half-written (a ".part" file renamed only after the ggml magic check).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace models {

struct Alias {
  std::string_view alias;
  std::string_view file_name;
};
// The 13 aliases in their fixed order.
const std::vector<Alias>& aliases();

// A model offered for choice: size in MB, speed and accuracy out of 100.
struct ModelEntry {
  std::string alias;
  int64_t size_mb = 0;
  int64_t speed = 0;
  int64_t accuracy = 0;
};
// tiny, base, small, medium, turbo, large-v3.
const std::vector<ModelEntry>& model_entries();

// File name for an alias (exact match), or "unknown model \"x\" (valid: base,
// ..., turbo, or a path to a ggml .bin file)".
base::Result<std::string> model_catalogue(std::string_view alias);

// $XDG_CACHE_HOME/velmora/models (else ~/.cache/velmora/models).
base::Result<std::string> models_dir();

// True when the file starts with the ggml magic bytes "lmgg".
bool check_model_magic(const std::string& path);

// Whether the alias's model file is present in the folder, by the same test
// ensure_model uses (the ggml magic): a truncated or foreign file is not.
bool model_downloaded(const std::string& models_folder, std::string_view alias);

// Where download progress lines go ("\r    downloading ...% (a/b MB)"); shared
// and locked per line.
class ProgressWriter {
 public:
  virtual ~ProgressWriter() = default;
  void write_line(std::string_view text) {
    std::lock_guard<std::mutex> lk(mu_);
    write(text);
  }

 protected:
  virtual void write(std::string_view text) = 0;

 private:
  std::mutex mu_;
};

// Called with bytes done and bytes in total (-1 when unknown), from the
// download thread.
using ProgressHook = std::function<void(int64_t done, int64_t total)>;

// Default base address under which the catalogue's file names lie. The base
// must be an https:// address (plain http:// only to a loopback host, for
// tests); redirects are followed to https:// addresses only.
inline constexpr std::string_view default_base_url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

struct DownloadSettings {
  std::string models_dir;
  std::string base_url{default_base_url};
  ProgressHook progress;                   // optional
  std::shared_ptr<ProgressWriter> writer;  // optional
};

// Makes the model file present and gives its path: an existing non-folder
// path is used as it is; an alias whose file in the folder has the ggml magic
// is used; otherwise the file is downloaded on a "model download" thread while
// this thread waits for the result or the end of the context.
base::Result<std::string> ensure_model(const base::Context& ctx, const DownloadSettings& settings,
                                       std::string_view model);

// The download itself (runs on the download thread): GET address into
// "<file>.*.part" in the folder, then the magic check and the rename to path.
// `answered` is set once the server has answered. Fails, leaving no file, on a
// status other than 200, a body shorter than its Content-Length, a non-model
// body and the end of the context.
base::Status download_model(const base::Context& ctx, const DownloadSettings& settings, const std::string& address,
                            const std::string& file_name, const std::string& path,
                            const std::shared_ptr<std::atomic<bool>>& answered);

}  // namespace models
