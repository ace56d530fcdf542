// Names of the files the engine puts into the transcripts folder: a slug
// made from the title, and the first free numbered variant of a wanted path
// (talk.md, talk-2.md, ... talk-10000.md). Exclusive creation decides who
// gets a name, so two writers never receive the same file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/os.h"
#include "base/result.h"

namespace filenames {

// Highest variant number tried by first_free.
inline constexpr int max_free_tries = 10000;

// Short lower-case ASCII file name for a title: 1 to 80 bytes of a-z, 0-9
// and "-", never starting or ending with "-"; "transcript" when nothing is
// left. Never contains "/" or "..".
std::string slug(std::string_view title);

// Splits off the extension of the path's last element: /t/talk.md gives
// {/t/talk, .md}; /t/.md gives {/t/, .md}; no dot gives {path, ""}.
std::pair<std::string, std::string> split_ext(std::string_view path);

// True when the error, or one in its cause chain, is the system's EEXIST.
using base::is_already_exists;

// Tries wanted, wanted-2, ... (the number before the extension). A number is
// taken when the candidate or stem + any further suffix exists (lstat, so a
// dangling symbolic link counts). `action` runs on the first free candidate;
// when it fails with an already-exists error the next number is tried
// (unless ctx is done: Canceled); any other error ends the search.
using FreeAction = std::function<base::Status(const std::string& candidate)>;
base::Result<std::string> first_free(const base::Context& ctx, const std::string& wanted,
                                     const std::vector<std::string>& further_suffixes, const FreeAction& action);

struct CreatedFile {
  base::File file;
  std::string path;
};

// Creates a new empty file (mode 0644, exclusive) under the first free name.
base::Result<CreatedFile> create_free(const std::string& wanted, const std::vector<std::string>& further_suffixes);

// Moves `source` to the first free name under the caller's context.
base::Result<std::string> move_to_free(const base::Context& ctx, const std::string& wanted,
                                       const std::vector<std::string>& further_suffixes, const std::string& source);

// Makes the folder (0755) and creates "<slug(title)>.<extension>" in it
// under the first free name.
base::Result<CreatedFile> transcript_path(const std::string& folder, std::string_view title, std::string_view extension,
                                          const std::vector<std::string>& further_suffixes);

// Names the pipeline and server use for the same operations.
inline base::Result<CreatedFile> create_free_file(const std::string& wanted, const std::vector<std::string>& reserved) {
  return create_free(wanted, reserved);
}
inline base::Result<std::string> place_file(const base::Context& ctx, const std::string& target,
                                            const std::vector<std::string>& reserved, const std::string& source) {
  return move_to_free(ctx, target, reserved, source);
}

}  // namespace filenames
