#pragma once

// An outgoing HTTP call bounded as a whole. The library's timeouts bound each connect, read and
// write, not a peer that trickles a byte now and then; this bounds the whole exchange.

#include <httplib.h>

#include <chrono>

namespace kiv::server {

struct BoundedSend {
    bool sent = false;  ///< the library's own verdict (client.send)
    bool late = false;  ///< stopped at the deadline (`sent` is then false)
};

/// Sends `req` on `client` into `res`. A watchdog thread stops the client when the answer is not
/// whole by `until`, which makes the send fail. `error` is the library's error. Blocks at most
/// until `until` plus the library's reaction to the stop.
BoundedSend sendWithin(httplib::Client& client, httplib::Request& req, httplib::Response& res,
                       httplib::Error& error, std::chrono::steady_clock::time_point until);

}  // namespace kiv::server
