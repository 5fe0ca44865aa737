/*
 * Runs a blocking client call beside a watchdog thread that stops the client at the deadline; a
 * flag under the mutex tells the watchdog that the call has ended.
 */
#include "server/http/send_within.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv::server {

BoundedSend sendWithin(httplib::Client& client, httplib::Request& req, httplib::Response& res,
                       httplib::Error& error, std::chrono::steady_clock::time_point until) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    BoundedSend outcome;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_until(lock, until, [&] { return done; })) {
            outcome.late = true;
            client.stop();
        }
    });
    const bool sent = client.send(req, res, error);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    // Read after the join, so the watchdog can no longer change `late`.
    outcome.sent = sent && !outcome.late;
    return outcome;
}

}  // namespace kiv::server
