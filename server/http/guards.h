#pragma once

// Per-listener protections: the Host allow-list (against DNS rebinding), CORS for known origins
// only, header size limits, the sign-in rate limit and the request log.

#include <httplib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/app/clock.h"

namespace kiv::server {

/// Sliding one-minute window of calls per key (a client address).
class RateLimiter {
public:
    RateLimiter(int perMinute, Clock clock) : m_perMinute(perMinute), m_clock(std::move(clock)) {}

    /// Records a call for `key`; answers nullopt when allowed, else the seconds until the oldest
    /// call in the window leaves it (for Retry-After).
    std::optional<int> acquire(const std::string& key);

private:
    int m_perMinute;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::int64_t>> m_calls;
};

/// The host part of a Host header value ("[::1]:8787" → "::1", "Example.org:80" → "example.org").
[[nodiscard]] std::string hostOfHeader(const std::string& header);

/// The origin "scheme://host[:port]" of an absolute http(s) URL, lower-cased, with the host part
/// separately; nullopt for anything else (other schemes, user info, control characters).
struct UrlOrigin {
    std::string origin;
    std::string host;
};
[[nodiscard]] std::optional<UrlOrigin> originOfUrl(const std::string& url);

/// True for "localhost", "127.x.y.z" and "::1".
[[nodiscard]] bool isLoopbackHost(const std::string& host);

/// Which origins may read answers cross-origin and be redirected to after sign-in: loopback
/// origins and the configured app origins.
class OriginPolicy {
public:
    OriginPolicy(const std::vector<std::string>& appOrigins, const std::string& listenHost);

    [[nodiscard]] bool allowsHost(const std::string& hostHeader) const;
    [[nodiscard]] bool allowsOrigin(const std::string& origin) const;
    [[nodiscard]] bool allowsRedirect(const std::string& url) const;

private:
    std::set<std::string> m_origins;
    std::set<std::string> m_hosts;
};

}  // namespace kiv::server
