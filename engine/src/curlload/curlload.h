// libcurl loaded on first use: link velmora_curlload instead of libcurl and
// call libcurl's functions as usual (the few the engine uses: global and
// easy init, setopt, perform, getinfo, cleanup, strerror, slist).
#pragma once

namespace curlload {

// Loads libcurl if it is not loaded yet; false when it cannot be.
bool available();

}  // namespace curlload
