#include "server/http/guards.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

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
    auto& calls = m_calls[key];
    while (!calls.empty() && calls.front() <= now - 60000) calls.pop_front();
    if (static_cast<int>(calls.size()) >= m_perMinute) {
        const std::int64_t wait = calls.front() + 60000 - now;
        return static_cast<int>(std::max<std::int64_t>(1, (wait + 999) / 1000));
    }
    calls.push_back(now);
    if (m_calls.size() > 10000) {
        // Forget idle clients so the table cannot grow without bound.
        for (auto it = m_calls.begin(); it != m_calls.end();) {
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
        if (close == std::string::npos || close == 1) return {};
        host = text.substr(1, close - 1);
        rest = std::string_view(text).substr(close + 1);
    } else {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) rest = std::string_view(text).substr(colon);
        if (host.empty() || host.find('[') != std::string::npos ||
            host.find(']') != std::string::npos)
            return {};
    }
    if (!rest.empty()) {
        const std::string_view port = rest.substr(1);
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
    for (std::size_t i = 0; i <= host.size(); ++i) {
        const char c = i < host.size() ? host[i] : '.';
        if (c == '.') {
            if (digits == 0 || part == 4) return std::nullopt;
            parts[part++] = value;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            if (digits == 1 && value == 0) return std::nullopt;  // leading zero
            value = value * 10 + (c - '0');
            if (++digits > 3 || value > 255) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (part != 4) return std::nullopt;
    return parts;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    if (auto quad = dottedQuad(host)) return (*quad)[0] == 127;
    if (host.find(':') == std::string_view::npos || host.size() > 45) return false;
    // An IPv6 literal: any spelling of ::1 ("0:0:0:0:0:0:0:1", "::0001"), nothing else.
    const std::string text(host);
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
    return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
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
        if (auto parsed = originOfUrl(o)) {
            m_origins.insert(parsed->origin);
            m_hosts.insert(parsed->host);
        }
    }
    const std::string host = lower(listenHost);
    if (!host.empty() && host != "0.0.0.0" && host != "::") m_hosts.insert(host);
}

bool OriginPolicy::allowsHost(const std::string& hostHeader) const {
    const std::string host = hostOfHeader(hostHeader);
    return isLoopbackHost(host) || m_hosts.count(host) > 0;
}

bool OriginPolicy::allowsOrigin(const std::string& origin) const {
    auto parsed = originOfUrl(origin);
    return parsed && (isLoopbackHost(parsed->host) || m_origins.count(parsed->origin) > 0);
}

bool OriginPolicy::allowsRedirect(const std::string& url) const {
    return allowsOrigin(url);
}

}  // namespace kiv::server
