/*
 * Fetches the index through a chain of callbacks that share one Read on the heap, and tracks by
 * counters whether the fetched index is still current. read_index starts the chain, and next_slice
 * extends it from inside each answer. IndexFreshness starts no read itself: its caller pairs begin
 * with finished, handing back the number begin returned.
 */
#include "palette/index_load.h"

#include <utility>

#include "client/engine.h"

namespace velmora::palette {

namespace {

struct Read {
  std::weak_ptr<Client> client;
  IndexSliceFn on_slice;
  IndexDoneFn done;
  int64_t slice = kIndexSlice;
  int64_t offset = 0;
};

void next_slice(const std::shared_ptr<Read>& read) {
  std::shared_ptr<Client> client = read->client.lock();
  if (!client) {
    read->done(CallError::stopped());
    return;
  }
  engine::index_entries(*client, read->offset, read->slice, true).then([read](CallResult<std::vector<IndexEntry>> r) {
    if (!r.ok()) {
      read->done(std::move(r).error());
      return;
    }
    std::vector<IndexEntry> entries = std::move(r).value();
    const auto got = static_cast<int64_t>(entries.size());
    if (!read->on_slice(std::move(entries))) return;
    // With a slice of 3, eight entries arrive as 3, 3 and 2, and the 2 ends the read; six entries
    // need a third, empty answer.
    if (got < read->slice) {
      read->done(std::nullopt);
      return;
    }
    read->offset += got;
    next_slice(read);
  });
}

}  // namespace

void read_index(const std::shared_ptr<Client>& client, IndexSliceFn on_slice, IndexDoneFn done, int64_t slice) {
  auto read = std::make_shared<Read>();
  read->client = client;
  read->on_slice = std::move(on_slice);
  read->done = std::move(done);
  read->slice = slice < 1 ? kIndexSlice : slice;
  next_slice(read);
}

bool IndexFreshness::should_read(const std::shared_ptr<Client>& client) const {
  if (!client) return false;
  if (reading_ && reading_client_.lock() == client) return false;
  return !fresh_ || client_.lock() != client;
}

std::uint64_t IndexFreshness::begin(const std::shared_ptr<Client>& client) {
  reading_ = true;
  reading_client_ = client;
  changes_at_begin_ = changes_;
  return ++reads_;
}

void IndexFreshness::finished(std::uint64_t read, bool whole) {
  // Only the newest read counts; an older one that ends late changes nothing.
  if (read != reads_) return;
  reading_ = false;
  // A change during the read has moved changes_ past the value begin kept, so even a whole read
  // leaves the index stale.
  fresh_ = whole && changes_ == changes_at_begin_;
  if (whole) client_ = reading_client_;
  reading_client_.reset();
}

}  // namespace velmora::palette
