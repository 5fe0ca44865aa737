#pragma once

// Per-listener protections: the Host allow-list (against DNS rebinding), CORS for known origins
// only, header size limits, the sign-in rate limit and the request log.

#include <httplib.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace kiv::server {

/// Sliding one-minute window of calls per key (a client address).
class RateLimiter {
public:
    RateLimiter(int perMinute, const Clock& clock) : m_perMinute(perMinute), m_clock(clock) {}

    /// Records a call for `key`; answers nullopt when allowed, else the seconds until the oldest
    /// call in the window leaves it (for Retry-After).
    std::optional<int> acquire(const std::string& key);

private:
    int m_perMinute;
    const Clock& m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::int64_t>> m_calls;
};

/// The host of an authority "host[:port]" or "[v6][:port]", lower-cased, brackets removed
/// ("[::1]:8787" → "::1", "Example.org:80" → "example.org"). Empty when the authority is malformed:
/// user info ("a@b"), a port that is not 1 to 5 digits up to 65535, percent-escapes, control
/// characters, or anything after the closing bracket but a port.
[[nodiscard]] std::string hostOfHeader(std::string_view authority);

/// The origin "scheme://host[:port]" of an absolute http(s) URL, lower-cased, with the host part
/// separately; nullopt for anything else (other schemes, user info, control characters, a
/// malformed authority as hostOfHeader defines it).
struct UrlOrigin {
    std::string origin;
    std::string host;
};
[[nodiscard]] std::optional<UrlOrigin> originOfUrl(const std::string& url);

/// The one decision of what counts as this machine, for redirect targets, the Host check, CORS and
/// the local sign-in. `host` is a bare host as hostOfHeader gives it (lower case, no brackets).
/// True only for exactly "localhost", an IPv4 address of 127.0.0.0/8 written as a dotted quad of
/// decimal numbers without leading zeros, and the IPv6 address ::1 (in any of its spellings).
/// Names that merely begin or end like one ("127.0.0.1.example", "localhost."), octal, hex or
/// short IPv4 forms, IPv4-mapped IPv6 addresses and zone ids are not loopback.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

/// The body length a request declares: 1 to 19 digits, the same in every Content-Length header;
/// nullopt for anything else (none, a sign, blanks, a list, conflicting repeats).
[[nodiscard]] std::optional<std::size_t> declaredContentLength(const httplib::Request& req);

/// A text safe to write on one log line: control characters (C0, DEL and C1), backslashes and
/// bytes that are not valid UTF-8 are written as \xNN escapes. O(n).
[[nodiscard]] std::string escapeForLog(std::string_view text);

/// The peers whose forwarding headers are believed: the reverse proxies of --trusted-proxy, each an
/// address or a CIDR block ("127.0.0.1/32", "10.0.0.0/8", "::1", "fd00::/8").
class ProxyTrust {
public:
    /// Throws std::invalid_argument naming the first entry that is not an address or CIDR block.
    explicit ProxyTrust(const std::vector<std::string>& cidrs);

    [[nodiscard]] bool empty() const { return m_blocks.empty(); }
    /// True when `address` (a plain IPv4 or IPv6 address, as the socket gives it) is inside one
    /// of the blocks. O(blocks).
    [[nodiscard]] bool trusts(std::string_view address) const;

    /// The client behind a request that arrived from `peer`: from a trusted peer, the right-most
    /// address of X-Forwarded-For (or else of Forwarded's `for=`) that is not itself a trusted
    /// proxy; from anyone else, or when the headers name nothing usable, `peer` itself.
    /// `forwardedFor` and `forwarded` are the headers' values in arrival order.
    [[nodiscard]] std::string clientAddress(const std::string& peer,
                                            const std::vector<std::string>& forwardedFor,
                                            const std::vector<std::string>& forwarded) const;

private:
    struct Block {
        int family;  ///< AF_INET or AF_INET6
        std::array<unsigned char, 16> bytes;
        int prefix;
    };
    std::vector<Block> m_blocks;
};

/// True when the request carries any header a proxy adds to say whom it forwards for (Forwarded,
/// X-Forwarded-*, X-Real-IP, X-Client-IP): such a request did not come straight from a local
/// program, whoever the socket's peer is.
[[nodiscard]] bool hasForwardingHeaders(const httplib::Request& req);

/// A request the "local" sign-in may answer: from a loopback peer (the socket's, never a
/// forwarded address), naming a loopback Host, and carrying no forwarding headers.
[[nodiscard]] bool isDirectLocalRequest(const httplib::Request& req);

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
