/*
 * Judges requests by their addresses and headers: which host or origin is accepted, which client
 * is behind a proxy, and whether a call came from this machine. Host headers and URLs both go
 * through hostOfHeader, whose empty result for malformed input matches neither the loopback test
 * nor the configured hosts. ProxyTrust reads its blocks and the addresses it tests with the same
 * parseAddress, so different spellings compare as equal bytes. The origin and proxy tables are
 * filled in constructors and then just read, while RateLimiter changes its table on calls and
 * guards it with a mutex. Separate helpers read the declared body length and escape text for the
 * log.
 */
#include "server/http/guards.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "server/http/json_io.h"

namespace kiv::server {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::optional<int> RateLimiter::acquire(const std::string& key) {
    const std::int64_t now = m_clock.nowMs();
    std::lock_guard lock(m_mutex);
    // Creates an empty queue for a key not seen before. Times are appended as calls come, so
    // expired ones are dropped from the front.
    auto& calls = m_calls[key];
    while (!calls.empty() && calls.front() <= now - 60000) calls.pop_front();
    // A refused call is not recorded, so retrying does not lengthen the wait. The limit must be at
    // least 1, because front() needs a non-empty queue.
    if (static_cast<int>(calls.size()) >= m_perMinute) {
        // Rounded up to whole seconds, so that a client that waits as told finds the slot free.
        // With the oldest call at 10000 and now at 45500, wait is 24500 ms and the answer is 25.
        const std::int64_t wait = calls.front() + 60000 - now;
        return static_cast<int>(std::max<std::int64_t>(1, (wait + 999) / 1000));
    }
    calls.push_back(now);
    if (m_calls.size() > 10000) {
        // Forget idle clients so the table cannot grow without bound.
        for (auto it = m_calls.begin(); it != m_calls.end();) {
            // The newest call is at the back, so once that has expired the whole queue has. The
            // key just served has `now` there and stays.
            if (it->second.empty() || it->second.back() <= now - 60000)
                it = m_calls.erase(it);
            else
                ++it;
        }
    }
    return std::nullopt;
}

std::string hostOfHeader(std::string_view authority) {
    if (authority.empty() || authority.size() > 300) return {};
    for (unsigned char c : authority) {
        // User info, percent-escapes (a browser would decode them into another host) and
        // anything a URL parser might read differently make the whole authority unusable.
        if (c <= 0x20 || c >= 0x7F || c == '@' || c == '%' || c == '\\' || c == '/' || c == '?' ||
            c == '#')
            return {};
    }
    const std::string text = lower(std::string(authority));
    std::string host;
    std::string_view rest;
    if (text.front() == '[') {
        const auto close = text.find(']');
        // A `close` of 1 is "[]", brackets with no address in them.
        if (close == std::string::npos || close == 1) return {};
        host = text.substr(1, close - 1);
        rest = std::string_view(text).substr(close + 1);
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "::1" leaves an empty
        // host, and "fd00::1" leaves ":1" as a port. Callers that hold a bare IPv6 address must
        // add the brackets first.
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) rest = std::string_view(text).substr(colon);
        if (host.empty() || host.find('[') != std::string::npos ||
            host.find(']') != std::string::npos)
            return {};
    }
    if (!rest.empty()) {
        const std::string_view port = rest.substr(1);
        // Whatever follows the host must be a colon and a port, so "host:" and "[::1]x" are
        // refused. Five digits at most keep `value` far from overflow.
        if (rest.front() != ':' || port.empty() || port.size() > 5) return {};
        int value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return {};
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return {};
    }
    return host;
}

namespace {

// A dotted quad of four decimal numbers 0-255 without leading zeros: the only IPv4 spelling that
// every resolver reads the same way (no octal "0177", hex "0x7f" or short "127.1").
std::optional<std::array<int, 4>> dottedQuad(std::string_view host) {
    std::array<int, 4> parts{};
    std::size_t part = 0;
    std::size_t digits = 0;
    int value = 0;
    // Runs one step past the end with a made-up dot, so the last number is closed by the same
    // branch as the others. A trailing dot then fails, because the made-up one finds no digits.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        const char c = i < host.size() ? host[i] : '.';
        if (c == '.') {
            // The test for a fifth part must come before the write, which would otherwise go past
            // the array.
            if (digits == 0 || part == 4) return std::nullopt;
            parts[part++] = value;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            // A single "0" passes; a further digit after it, as in "01", does not.
            if (digits == 1 && value == 0) return std::nullopt;  // leading zero
            value = value * 10 + (c - '0');
            if (++digits > 3 || value > 255) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Short forms end here: "127.1" fills two parts.
    if (part != 4) return std::nullopt;
    return parts;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    if (auto quad = dottedQuad(host)) return (*quad)[0] == 127;
    // 45 characters is the longest text form of an IPv6 address. Names without a colon stop here.
    if (host.find(':') == std::string_view::npos || host.size() > 45) return false;
    // An IPv6 literal: any spelling of ::1 ("0:0:0:0:0:0:0:1", "::0001"), nothing else.
    const std::string text(host);
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
    return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

std::optional<std::size_t> declaredContentLength(const httplib::Request& req) {
    const std::size_t count = req.get_header_value_count("Content-Length");
    const std::string first = req.get_header_value("Content-Length");
    for (std::size_t i = 1; i < count; ++i) {
        // Repeats are compared as text, so "10" and "010" conflict although the numbers are equal.
        if (req.get_header_value("Content-Length", i) != first) return std::nullopt;
    }
    // Nineteen digits stay below 2^64, so the sum below cannot overflow a 64-bit size_t. A missing
    // header gives an empty string and ends here too.
    if (first.empty() || first.size() > 19) return std::nullopt;
    std::size_t value = 0;
    for (char c : first) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

std::string escapeForLog(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // The backslash is escaped as well, so a literal "\x0a" in the input comes out as
            // "\x5cx0a" and cannot be mistaken for an escaped line feed.
            if (c < 0x20 || c == 0x7F || c == '\\')
                escape(c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t length = validUtf8SequenceLength(text.substr(i));
        // C1 controls (U+0080 to U+009F, "\xc2\x80" to "\xc2\x9f") act as terminal controls too.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || c1) {
            // An invalid sequence gives up one byte at a time, so a valid character right after a
            // bad byte is still written as it is. A C1 control is escaped with both of its bytes.
            const std::size_t bad = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bad; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += bad;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::optional<UrlOrigin> originOfUrl(const std::string& url) {
    if (url.size() > 4096) return std::nullopt;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
    }
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::string authority = lower(url.substr(
        authorityStart,
        authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart));
    const std::string host = hostOfHeader(authority);
    if (host.empty()) return std::nullopt;
    return UrlOrigin{scheme + "://" + authority, host};
}

OriginPolicy::OriginPolicy(const std::vector<std::string>& appOrigins,
                           const std::string& listenHost) {
    for (const auto& o : appOrigins) {
        // An entry that is not an http(s) URL is skipped without an error and allows nothing.
        if (auto parsed = originOfUrl(o)) {
            m_origins.insert(parsed->origin);
            m_hosts.insert(parsed->host);
        }
    }
    const std::string host = lower(listenHost);
    // The wildcard addresses mean all interfaces and name no host, so they are not added. An IPv6
    // listen host must come without brackets to match, since hostOfHeader removes them.
    if (!host.empty() && host != "0.0.0.0" && host != "::") m_hosts.insert(host);
}

bool OriginPolicy::allowsHost(const std::string& hostHeader) const {
    // The port in the header must be well formed but is not compared.
    const std::string host = hostOfHeader(hostHeader);
    return isLoopbackHost(host) || m_hosts.count(host) > 0;
}

bool OriginPolicy::allowsOrigin(const std::string& origin) const {
    auto parsed = originOfUrl(origin);
    // A loopback origin passes with either scheme and any port; others must equal a configured
    // origin in scheme, host and port. The origin "null" has no "://" and is refused.
    return parsed && (isLoopbackHost(parsed->host) || m_origins.count(parsed->origin) > 0);
}

bool OriginPolicy::allowsRedirect(const std::string& url) const {
    // originOfUrl cuts off the path and query, so a redirect may go to any page of an allowed
    // origin.
    return allowsOrigin(url);
}

}  // namespace kiv::server

namespace kiv::server {

namespace {

// Parses a plain IPv4 or IPv6 address (no brackets, no port, no zone).
bool parseAddress(std::string_view text, int& family, std::array<unsigned char, 16>& bytes) {
    if (text.empty() || text.size() > 45) return false;
    const std::string s(text);
    // An IPv4 address fills four bytes, so the rest must be zero beforehand.
    bytes.fill(0);
    if (::inet_pton(AF_INET, s.c_str(), bytes.data()) == 1) {
        family = AF_INET;
        return true;
    }
    if (::inet_pton(AF_INET6, s.c_str(), bytes.data()) == 1) {
        // An IPv4-mapped address is the IPv4 peer a dual-stack socket reports.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes.data(), mapped, sizeof mapped) == 0) {
            std::memmove(bytes.data(), bytes.data() + 12, 4);
            std::fill(bytes.begin() + 4, bytes.end(), 0);
            family = AF_INET;
        } else {
            family = AF_INET6;
        }
        return true;
    }
    return false;
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitList(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& value : values) {
        std::size_t start = 0;
        // Including the end position keeps empty items: "a, b," gives "a", "b" and "". Repeated
        // headers are joined in order, so the last item is the one added last.
        while (start <= value.size()) {
            auto comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            out.push_back(trim(std::string_view(value).substr(start, comma - start)));
            start = comma + 1;
        }
    }
    return out;
}

// The node of one Forwarded element's for= parameter: 'for=192.0.2.1', 'for="[2001:db8::1]:80"'.
std::string forwardedNode(const std::string& element) {
    std::size_t start = 0;
    while (start <= element.size()) {
        auto semi = element.find(';', start);
        if (semi == std::string::npos) semi = element.size();
        const std::string pair = trim(std::string_view(element).substr(start, semi - start));
        start = semi + 1;
        // Parameter names match in any letter case, and other parameters such as proto= are passed
        // over.
        if (pair.size() < 4 || lower(pair.substr(0, 4)) != "for=") continue;
        std::string node = pair.substr(4);
        if (node.size() >= 2 && node.front() == '"' && node.back() == '"')
            node = node.substr(1, node.size() - 2);
        // Quotes are gone by now, so "[2001:db8::1]:80" yields 2001:db8::1 and its port is
        // dropped.
        if (!node.empty() && node.front() == '[') {
            const auto close = node.find(']');
            return close == std::string::npos ? std::string() : node.substr(1, close - 1);
        }
        // An IPv4 node may carry a port.
        const auto colon = node.find(':');
        // Exactly one colon means an address with a port. With two or more it is a bare IPv6
        // address and is kept whole.
        if (colon != std::string::npos && node.find(':', colon + 1) == std::string::npos)
            node = node.substr(0, colon);
        return node;
    }
    // An element without for= still takes its place in the list as an empty string, which ends the
    // walk in clientAddress.
    return {};
}

}  // namespace

ProxyTrust::ProxyTrust(const std::vector<std::string>& cidrs) {
    for (const auto& entry : cidrs) {
        const auto slash = entry.find('/');
        Block block{};
        if (!parseAddress(std::string_view(entry).substr(0, slash), block.family, block.bytes))
            throw std::invalid_argument("not an address or CIDR block: " + entry);
        // The limit follows the parsed family, so an IPv4-mapped entry counts as IPv4 and takes a
        // prefix of 0 to 32. Without a slash the whole address must match.
        const int bits = block.family == AF_INET ? 32 : 128;
        block.prefix = bits;
        if (slash != std::string::npos) {
            const std::string prefix = entry.substr(slash + 1);
            // The length and digit tests come first, so stoi always gets a small plain number and
            // cannot throw.
            if (prefix.empty() || prefix.size() > 3 ||
                prefix.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(prefix) > bits)
                throw std::invalid_argument("not an address or CIDR block: " + entry);
            block.prefix = std::stoi(prefix);
        }
        m_blocks.push_back(block);
    }
}

bool ProxyTrust::trusts(std::string_view address) const {
    int family = 0;
    std::array<unsigned char, 16> bytes{};
    if (m_blocks.empty() || !parseAddress(address, family, bytes)) return false;
    for (const Block& block : m_blocks) {
        if (block.family != family) continue;
        const int whole = block.prefix / 8;
        const int rest = block.prefix % 8;
        // Whole bytes are compared first. A prefix of 0 compares none and so matches each address
        // of its family.
        if (std::memcmp(bytes.data(), block.bytes.data(), static_cast<std::size_t>(whole)) != 0)
            continue;
        if (rest != 0) {
            const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
            if ((bytes[static_cast<std::size_t>(whole)] & mask) !=
                (block.bytes[static_cast<std::size_t>(whole)] & mask))
                continue;
        }
        return true;
    }
    return false;
}

std::string ProxyTrust::clientAddress(const std::string& peer,
                                      const std::vector<std::string>& forwardedFor,
                                      const std::vector<std::string>& forwarded) const {
    if (!trusts(peer)) return peer;
    std::vector<std::string> hops;
    // Forwarded is read just when there is no X-Forwarded-For value; the two are not merged.
    if (!forwardedFor.empty()) {
        hops = splitList(forwardedFor);
    } else {
        for (const auto& element : splitList(forwarded)) hops.push_back(forwardedNode(element));
    }
    // Each proxy appends the address it received from; walk back through our own proxies to the
    // first address none of them vouches for. Anything left of it was written by the client.
    std::string client = peer;
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        int family = 0;
        std::array<unsigned char, 16> bytes{};
        // An unreadable hop ends the walk with the last good address kept, because what stands
        // further left can no longer be vouched for.
        if (!parseAddress(*it, family, bytes)) break;
        client = *it;
        if (!trusts(*it)) break;
    }
    return client;
}

bool hasForwardingHeaders(const httplib::Request& req) {
    for (const auto& [name, value] : req.headers) {
        const std::string key = lower(name);
        // The rfind call from position 0 is a prefix test, so X-Forwarded-Host and
        // X-Forwarded-Proto count as well.
        if (key == "forwarded" || key.rfind("x-forwarded-", 0) == 0 || key == "x-real-ip" ||
            key == "x-client-ip")
            return true;
    }
    return false;
}

bool isDirectLocalRequest(const httplib::Request& req) {
    // A colon marks an IPv6 peer, which hostOfHeader accepts in brackets alone.
    const std::string peer = req.remote_addr.find(':') != std::string::npos
                                 ? "[" + req.remote_addr + "]"
                                 : req.remote_addr;
    // A loopback peer is not enough, since a reverse proxy on this machine has one too, and a
    // browser may reach it under a foreign name. A missing Host gives an empty host and fails.
    return isLoopbackHost(hostOfHeader(peer)) &&
           isLoopbackHost(hostOfHeader(req.get_header_value("Host"))) && !hasForwardingHeaders(req);
}

}  // namespace kiv::server
