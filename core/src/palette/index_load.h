// The palette's transcript index, read from the engine slice by slice, and
// when it has to be read again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/client.h"
#include "protocol/records.h"

namespace velmora::palette {

// Entries per slice: small enough that one reply parses well within a
// frame, large enough that 50,000 transcripts take a few dozen round trips.
inline constexpr int64_t kIndexSlice = 2000;

// Each slice's entries in index order; returning false stops the read
// (`done` is then not called).
using IndexSliceFn = std::function<bool(std::vector<IndexEntry> entries)>;
// Once: none when the whole index was read, else the first failure.
using IndexDoneFn = std::function<void(std::optional<CallError> error)>;

// Reads the whole index as brief entries (no tldr, no excerpt), one slice
// at a time: the next request goes out when the one before is answered, so
// neither side ever holds more than one slice of text. A slice shorter than
// `slice` is the last. The read holds the client weakly: a client that goes
// away ends it with Stopped.
void read_index(const std::shared_ptr<Client>& client, IndexSliceFn on_slice, IndexDoneFn done,
                int64_t slice = kIndexSlice);

// Whether the kept index still serves an opening: it does after a whole
// read over the same engine connection with no library change since that
// read began. A read already under way is not started twice.
class IndexFreshness {
 public:
  bool should_read(const std::shared_ptr<Client>& client) const;
  // A read over `client` begins; the number to hand to finished().
  std::uint64_t begin(const std::shared_ptr<Client>& client);
  // The read numbered `read` ended, whole or not.
  void finished(std::uint64_t read, bool whole);
  // The library changed: the next opening reads again.
  void changed() {
    ++changes_;
    fresh_ = false;
  }
  bool reading() const { return reading_; }
  // `read` is the read under way (not ended, not overtaken).
  bool is_current(std::uint64_t read) const { return reading_ && read == reads_; }

 private:
  std::weak_ptr<const Client> client_;  // of the last whole read
  bool fresh_ = false;
  bool reading_ = false;
  std::uint64_t reads_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t changes_at_begin_ = 0;
  std::weak_ptr<const Client> reading_client_;
};

}  // namespace velmora::palette
