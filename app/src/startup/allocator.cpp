#include "startup/allocator.h"

#include <malloc.h>

namespace velmora {

void return_large_blocks() {
  // Setting either threshold turns the library's own adjusting off.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  ::mallopt(M_TRIM_THRESHOLD, 2 * kOwnMappingBytes);
}

}  // namespace velmora
