#include "server/http/guards.h"

#include <algorithm>
#include <cctype>

namespace kiv::server {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::optional<int> RateLimiter::acquire(const std::string& key) {
    const std::int64_t now = m_clock();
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
            if (it->second.empty() || it->second.back() <= now - 60000) it = m_calls.erase(it);
            else ++it;
        }
    }
    return std::nullopt;
}

std::string hostOfHeader(const std::string& header) {
    std::string h = lower(header);
    if (!h.empty() && h.front() == '[') {
        const auto close = h.find(']');
        return close == std::string::npos ? std::string() : h.substr(1, close - 1);
    }
    const auto colon = h.find(':');
    return colon == std::string::npos ? h : h.substr(0, colon);
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<UrlOrigin> originOfUrl(const std::string& url) {
    if (url.size() > 4096) return std::nullopt;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    }
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::string authority =
        lower(url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart));
    if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
    const std::string host = hostOfHeader(authority);
    if (host.empty()) return std::nullopt;
    return UrlOrigin{scheme + "://" + authority, host};
}

OriginPolicy::OriginPolicy(const std::vector<std::string>& appOrigins, const std::string& listenHost) {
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

bool OriginPolicy::allowsRedirect(const std::string& url) const { return allowsOrigin(url); }

}  // namespace kiv::server
