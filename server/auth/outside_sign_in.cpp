/*
 * Signs people in through outside OAuth2 and OpenID Connect providers. start stores a pending
 * sign-in and sends the browser to the provider; finish takes that row by its state, trades the
 * code for tokens, turns them into an identity, resolves it to a user and redirects back with this
 * server's own tokens. Steps that fail throw a Failure, which start and finishPending turn into a
 * redirect carrying an error. Discovery documents and signing keys are kept per provider in a
 * ProviderCache, shared by concurrent sign-ins under its mutex.
 */
#include "server/auth/outside_sign_in.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "model/json/json.h"
#include "server/auth/crypto.h"
#include "server/http/guards.h"
#include "server/http/json_io.h"
#include "server/http/send_within.h"

namespace kiv::server {

namespace {

// One hour, 3,600,000 ms. It limits the age of the discovery metadata and of the key set alike.
constexpr std::int64_t kMetadataTtlMs = std::int64_t{60} * 60 * 1000;
// A token signed by a key we have not seen makes us fetch the keys again, but not more often
// than this: a stream of forged kids must not turn into a stream of fetches.
constexpr std::int64_t kKeysRefetchMs = std::int64_t{10} * 1000;
constexpr std::size_t kMaxAnswerBytes = 1u << 20;
// A single read or write may stall this long; the whole call has the caller's deadline.
constexpr std::chrono::milliseconds kStallLimit{10000};

// The default value means failure. reached is set only once the whole answer has arrived within
// the size limit, and never together with late, so callers test reached before they look at status
// or body.
struct HttpAnswer {
    bool reached = false;
    bool late = false;  ///< cut off at the deadline
    int status = 0;
    std::string body;
};

// One call to a provider; never follows redirects, reads at most 1 MiB. Connecting, sending and
// reading the whole answer must end within `deadline`: the library's timeouts bound each read,
// so a provider trickling a byte now and then would otherwise hold this request's thread (and the
// browser) for as long as it likes.
HttpAnswer call(std::chrono::milliseconds deadline, const std::string& method,
                const std::string& url, httplib::Headers headers, const std::string& body = {},
                const std::string& contentType = {}) {
    HttpAnswer answer;
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return answer;
    const auto slash = url.find('/', scheme + 3);
    const std::string origin = url.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    // Fixed once, before connecting, so that all phases of the call draw on the same allowance.
    const auto until = std::chrono::steady_clock::now() + deadline;
    try {
        httplib::Client client(origin);
        if (!client.is_valid()) return answer;
        // The smaller of the two: a deadline of 3 s lowers the stall limit to 3 s, and one of 30 s
        // leaves it at 10 s.
        const auto stall = std::min(deadline, kStallLimit);
        client.set_connection_timeout(stall);
        client.set_read_timeout(stall);
        client.set_write_timeout(stall);
        client.set_keep_alive(false);
        // Following a redirect could carry the client secret or a bearer token to an address
        // nobody checked. A 3xx comes back as its status instead, and callers refuse it because it
        // is not 200.
        client.set_follow_location(false);
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
        client.enable_server_certificate_verification(true);
#endif
        headers.emplace("User-Agent", "kiv-server");
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.headers = std::move(headers);
        if (!contentType.empty()) req.headers.emplace("Content-Type", contentType);
        req.body = body;
        bool tooLarge = false;
        req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t,
                                   std::uint64_t) {
            // Tested before appending, so the body never grows past the limit. Returning false
            // makes the library stop the transfer.
            if (answer.body.size() + length > kMaxAnswerBytes) {
                tooLarge = true;
                return false;
            }
            answer.body.append(data, length);
            return true;
        };
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const BoundedSend outcome = sendWithin(client, req, res, error, until);
        if (outcome.late) {
            // A fresh value drops the part of the body that had already arrived, so no caller can
            // parse a cut-off answer.
            HttpAnswer cut;
            cut.late = true;
            return cut;
        }
        const bool sent = outcome.sent;
        // An oversized answer is reported like an unreachable provider, with the default value.
        if (!sent || tooLarge) return HttpAnswer{};
        answer.reached = true;
        answer.status = res.status;
    } catch (const std::exception&) {
        return HttpAnswer{};
    }
    return answer;
}

// Why a call that reached nobody failed, for the log.
std::string unreached(const std::string& what, const HttpAnswer& answer,
                      std::chrono::milliseconds deadline) {
    if (answer.late)
        return what + " did not answer within " + std::to_string(deadline.count()) + " ms";
    return what + " unreachable";
}

// Malformed text, text nested too deeply and JSON that is not an object all give nullopt, so
// callers have one case to handle and no parser exception to catch.
std::optional<json::Value> parseObject(const std::string& text) {
    try {
        json::ParseOptions options;
        options.maxDepth = 16;
        json::Value v = json::parse(text, options);
        if (v.isObject()) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A missing member, one of another type and an empty string all read as empty, so callers need
// only test for empty.
std::string textOf(const json::Value& object, std::u16string_view key) {
    const json::Value* v = object.get(key);
    return v && v->isString() ? utf8(v->asString()) : std::string();
}

// A provider's word for an error, safe for a log line: [a-z0-9_.-], at most 64 characters.
std::string errorWord(const std::string& text) {
    // Works byte by byte, and upper-case letters pass as well. "bad code" becomes "bad?code", and
    // a line break cannot start a new log line.
    std::string out;
    for (char c : text.substr(0, 64)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        out += ok ? c : '?';
    }
    return out.empty() ? "(none)" : out;
}

// Covers element text and double-quoted attributes; a single quote passes unchanged.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Standard base64 with padding, for HTTP Basic credentials.
std::string base64(const std::string& bytes) {
    std::string out = crypto::base64UrlEncode(bytes);
    // The two alphabets differ in just these two characters. The padding then fills up to a
    // multiple of four: one input byte encodes to two characters and gets "==".
    for (char& c : out) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (out.size() % 4 != 0) out += '=';
    return out;
}

std::string encode(const std::string& text) {
    return httplib::detail::encode_query_param(text);
}

// Texts for the person signing in. A code not listed, such as server_error, gets the general last
// sentence.
const char* descriptionOf(const std::string& code) {
    if (code == "access_denied") return "Вход отменён у провайдера";
    if (code == "sign_in_expired") return "Время входа истекло; начните вход заново";
    if (code == "provider_unavailable") return "Провайдер входа недоступен; попробуйте позже";
    if (code == "invalid_id_token")
        return "Провайдер входа прислал недействительное подтверждение входа";
    if (code == "provider_error") return "Провайдер входа отклонил вход; начните вход заново";
    return "Не удалось завершить вход";
}

// Answers a reference, so the fallback must be static to outlive the call; otherwise the reference
// lasts as long as the query map does.
const std::string& queryValue(const std::multimap<std::string, std::string>& query,
                              const std::string& key) {
    static const std::string empty;
    auto it = query.find(key);
    return it == query.end() ? empty : it->second;
}

}  // namespace

// Handed around by value, so a sign-in works on its own copy while another thread replaces the
// cached one. For an OAuth2 provider jwksUri and algorithms stay empty.
struct OutsideSignIn::Metadata {
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string userInfoEndpoint;
    std::string jwksUri;
    std::vector<std::string> algorithms;
    bool postClientSecret = false;  ///< the token endpoint takes the secret in the body only
};

// Guarded by its mutex, which is never held across a call to the provider: a slow provider must
// not hold up the other sign-ins.
struct OutsideSignIn::ProviderCache {
    std::mutex mutex;
    std::optional<Metadata> metadata;
    std::int64_t metadataAtMs = 0;
    // Shared and const: a check that has copied the pointer keeps its key set alive and unchanged
    // while another thread puts a newer set here.
    std::shared_ptr<const JsonWebKeySet> keys;
    std::int64_t keysAtMs = 0;
};

/// Why a sign-in ended: the code the application sees and a detail for the log (never a secret,
/// token, code or state).
struct OutsideSignIn::Failure {
    // This struct is thrown, and it does not derive from std::exception, so handlers for that type
    // do not catch it; start and finishPending name it explicitly.
    std::string code;
    std::string detail;
    const char* description = nullptr;  ///< for the sign-in screen; null: the code's usual one
};

std::string withFragmentParams(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& params) {
    static const char* const kResultKeys[] = {"access_token", "refresh_token", "expires_in",
                                              "error", "error_description"};
    // Everything from the first '#' on is the old fragment; the new one is appended to the part
    // before it.
    const auto hash = url.find('#');
    std::string out = hash == std::string::npos ? url : url.substr(0, hash);
    std::string fragment;
    if (hash != std::string::npos) {
        const std::string old = url.substr(hash + 1);
        std::size_t start = 0;
        // The <= lets the last part through. An empty fragment gives one empty part, which is
        // dropped, and start then moves past the end and stops the loop.
        while (start <= old.size()) {
            auto end = old.find('&', start);
            if (end == std::string::npos) end = old.size();
            const std::string part = old.substr(start, end - start);
            // A part without '=' counts as a key in full, because find answers npos and substr
            // takes everything.
            const std::string key = part.substr(0, part.find('='));
            const bool result = std::any_of(std::begin(kResultKeys), std::end(kResultKeys),
                                            [&](const char* k) { return key == k; });
            if (!part.empty() && !result) fragment += (fragment.empty() ? "" : "&") + part;
            start = end + 1;
        }
    }
    for (const auto& [key, value] : params)
        fragment += (fragment.empty() ? "" : "&") + key + "=" + value;
    return out + "#" + fragment;
}

// Browsers do not send the fragment with a request, so the tokens stay out of the application's
// web server and its access logs.
std::string redirectWithTokens(const std::string& url, const TokenPair& tokens) {
    return withFragmentParams(url, {{"access_token", tokens.accessToken},
                                    {"refresh_token", tokens.refreshToken},
                                    {"expires_in", std::to_string(tokens.expiresIn)}});
}

OutsideSignIn::OutsideSignIn(ProvidersConfig config, IdentityStore& store, AuthService& auth,
                             const Clock& clock, Log log, Settings settings)
    : m_config(std::move(config)),
      m_settings(settings),
      m_store(store),
      m_auth(auth),
      m_clock(clock),
      m_log(std::move(log)) {
    for (const OutsideProvider& p : m_config.providers) {
        // Every configured provider gets its cache entry up front, and cacheOf merely looks
        // entries up. Only the contents of an entry need a lock.
        m_caches.emplace(p.id, std::make_unique<ProviderCache>());
        // Identities stored while they were keyed by the provider id take the issuer the id names
        // now, at the first start that configures it: the configuration closest to the one they
        // were made under. Waiting for each person's next sign-in instead would let an id pointed
        // at another issuer in the meantime hand that issuer's people the earlier ones' users.
        const std::string issuer = identityIssuerOf(p);
        if (const std::int64_t left = m_store.adoptIssuer(p.id, issuer); left > 0)
            m_log("auth: " + std::to_string(left) + " identities of " + p.id +
                  " stay without an issuer: the same people of " + escapeForLog(issuer) +
                  " already have identities through another provider id, whose users they sign "
                  "in as from now on");
    }
}

OutsideSignIn::~OutsideSignIn() = default;

// Sent both with the authorization request and with the code exchange. OAuth2 requires the two to
// be identical, so both must come from here.
std::string OutsideSignIn::redirectUri(const OutsideProvider& provider) const {
    return m_callbackOrigin + "/auth/" + provider.id + "/callback";
}

// at throws for an id the constructor did not register, instead of quietly creating an entry.
OutsideSignIn::ProviderCache& OutsideSignIn::cacheOf(const OutsideProvider& provider) {
    return *m_caches.at(provider.id);
}

// Answers the endpoints and rules of a provider: straight from the configuration for OAuth2, from
// the discovery document for OpenID Connect. Two threads that both find the cache stale both
// fetch, and the last to finish leaves its copy.
OutsideSignIn::Metadata OutsideSignIn::metadata(const OutsideProvider& provider,
                                                ProviderCache& cache) {
    if (provider.kind == ProviderKind::OAuth2) {
        Metadata m;
        m.authorizationEndpoint = provider.authorizationEndpoint;
        m.tokenEndpoint = provider.tokenEndpoint;
        m.userInfoEndpoint = provider.userInfoEndpoint;
        m.postClientSecret = true;
        return m;
    }
    // Read before the call, so the hour counts from when the fetch began and a slow answer does
    // not lengthen it.
    const std::int64_t now = m_clock.nowMs();
    {
        // The braces end the lock before the network call below.
        std::lock_guard lock(cache.mutex);
        if (cache.metadata && now - cache.metadataAtMs < kMetadataTtlMs) return *cache.metadata;
    }
    const HttpAnswer answer =
        call(m_settings.callDeadline, "GET", provider.issuer + "/.well-known/openid-configuration",
             {{"Accept", "application/json"}});
    if (!answer.reached)
        throw Failure{"provider_unavailable",
                      unreached("discovery", answer, m_settings.callDeadline)};
    if (answer.status != 200)
        throw Failure{"provider_unavailable",
                      "discovery answered " + std::to_string(answer.status)};
    const auto doc = parseObject(answer.body);
    if (!doc) throw Failure{"provider_unavailable", "discovery document is not a JSON object"};
    // The document must speak for the issuer we were configured with, or a compromised or
    // mistyped discovery address could hand us another issuer's tokens.
    if (textOf(*doc, u"issuer") != provider.issuer)
        throw Failure{"provider_unavailable", "discovery names another issuer"};
    // Nothing from the document reaches the cache until all the checks below have passed.
    Metadata m;
    m.authorizationEndpoint = textOf(*doc, u"authorization_endpoint");
    m.tokenEndpoint = textOf(*doc, u"token_endpoint");
    m.userInfoEndpoint = textOf(*doc, u"userinfo_endpoint");
    m.jwksUri = textOf(*doc, u"jwks_uri");
    // The pairs hold pointers into m, which is why comparing the address is enough to recognise
    // the optional endpoint.
    for (auto [name, url] :
         {std::pair{"authorization_endpoint", &m.authorizationEndpoint},
          std::pair{"token_endpoint", &m.tokenEndpoint}, std::pair{"jwks_uri", &m.jwksUri},
          std::pair{"userinfo_endpoint", &m.userInfoEndpoint}}) {
        if (url->empty() && url == &m.userInfoEndpoint) continue;  // the only optional one
        if (url->empty())
            throw Failure{"provider_unavailable", "discovery lacks " + std::string(name)};
        // The client secret, the code and the access token go to these addresses, so each one is
        // held against the configured issuer before use.
        if (!isAcceptableEndpointOf(provider.issuer, *url))
            throw Failure{"provider_unavailable",
                          "discovery names an unsafe " + std::string(name) + " " + *url +
                              " (an https issuer's endpoints must be https)"};
    }
    if (const json::Value* algs = doc->get(u"id_token_signing_alg_values_supported");
        algs && algs->isArray()) {
        // Names this server cannot check are skipped rather than refused: a list of "none" and
        // "RS256" leaves "RS256".
        for (const json::Value& a : algs->asArray())
            if (a.isString() && isSupportedIdTokenAlgorithm(utf8(a.asString())))
                m.algorithms.push_back(utf8(a.asString()));
    }
    // With an empty list no ID token could pass, so the sign-in stops here, before the browser is
    // sent away.
    if (m.algorithms.empty())
        throw Failure{"provider_unavailable",
                      "the provider announces no signing algorithm we check"};
    if (const json::Value* methods = doc->get(u"token_endpoint_auth_methods_supported");
        methods && methods->isArray()) {
        // Basic wins when both are offered, and also when the list is missing or names neither,
        // because postClientSecret starts as false. Only a list with client_secret_post and
        // without client_secret_basic moves the secret into the body.
        bool basic = false, post = false;
        for (const json::Value& a : methods->asArray()) {
            if (!a.isString()) continue;
            basic = basic || a.asString() == u"client_secret_basic";
            post = post || a.asString() == u"client_secret_post";
        }
        m.postClientSecret = post && !basic;
    }
    // A failure above leaves the old entry and its time as they were, so the next caller tries
    // again.
    std::lock_guard lock(cache.mutex);
    cache.metadata = m;
    cache.metadataAtMs = now;
    return m;
}

// Checks the ID token against the cached keys, fetching them when they are missing or an hour old,
// and once more when the token names a key the cached set lacks. That second chance lets a
// provider rotate its keys without an hour of failed sign-ins.
IdTokenClaims OutsideSignIn::checkIdToken(const OutsideProvider& provider, ProviderCache& cache,
                                          const std::string& idToken, const std::string& nonce) {
    const Metadata meta = metadata(provider, cache);
    IdTokenExpectations expected;
    expected.issuer = provider.issuer;
    expected.clientId = provider.clientId;
    expected.nonce = nonce;
    expected.algorithms = meta.algorithms;
    const std::int64_t now = m_clock.nowMs();
    expected.nowSeconds = now / 1000;

    std::shared_ptr<const JsonWebKeySet> keys;
    std::int64_t keysAt = 0;
    {
        // Takes the pointer and its time together, so keysAt belongs to this very set even if
        // another thread stores a newer one.
        std::lock_guard lock(cache.mutex);
        keys = cache.keys;
        keysAt = cache.keysAtMs;
    }
    bool fetched = false;
    // Replaces both the local set and the cached one. Parsing happens before the lock, and a
    // failure throws before either is touched. keysAt keeps its old value, so it is the fetched
    // flag that records the fetch.
    auto fetchKeys = [&] {
        const HttpAnswer answer =
            call(m_settings.callDeadline, "GET", meta.jwksUri, {{"Accept", "application/json"}});
        if (!answer.reached)
            throw Failure{"provider_unavailable",
                          unreached("keys", answer, m_settings.callDeadline)};
        if (answer.status != 200)
            throw Failure{"provider_unavailable", "keys answered " + std::to_string(answer.status)};
        std::string error;
        auto parsed = JsonWebKeySet::parse(answer.body, error);
        if (!parsed) throw Failure{"provider_unavailable", error};
        keys = std::make_shared<const JsonWebKeySet>(std::move(*parsed));
        fetched = true;
        std::lock_guard lock(cache.mutex);
        cache.keys = keys;
        cache.keysAtMs = now;
    };
    if (!keys || now - keysAt >= kMetadataTtlMs) fetchKeys();
    IdTokenCheck check = verifyIdToken(idToken, *keys, expected);
    // Refetches only for an unknown key, not for a bad signature. With keys fetched at 0 s, an
    // unknown kid at 5 s is refused at once, while at 12 s it causes one fetch and one more check.
    // A set fetched in this very call is not fetched again.
    if (check.fault == IdTokenFault::UnknownKey && !fetched && now - keysAt >= kKeysRefetchMs) {
        fetchKeys();
        check = verifyIdToken(idToken, *keys, expected);
    }
    if (check.fault != IdTokenFault::None)
        throw Failure{"invalid_id_token",
                      std::string("ID token refused: ") + idTokenFaultName(check.fault)};
    return std::move(check.claims);
}

// Trades the callback's code for tokens and reads from them who signed in. With OpenID Connect the
// checked ID token decides the subject, and user info merely fills gaps; with plain OAuth2 user
// info is the sole source.
OutsideIdentity OutsideSignIn::identityOf(const OutsideProvider& provider, ProviderCache& cache,
                                          const PendingSignIn& pending, const std::string& code) {
    const Metadata meta = metadata(provider, cache);
    // The verifier matches the challenge that start sent, which proves to the provider that the
    // code is redeemed by the side that began the sign-in.
    std::string form = "grant_type=authorization_code&code=" + encode(code) +
                       "&redirect_uri=" + encode(redirectUri(provider)) +
                       "&code_verifier=" + encode(pending.codeVerifier) +
                       "&client_id=" + encode(provider.clientId);
    httplib::Headers headers{{"Accept", "application/json"}};
    if (!provider.clientSecret.empty()) {
        if (meta.postClientSecret) {
            form += "&client_secret=" + encode(provider.clientSecret);
        } else {
            // OAuth2 has both parts form-encoded before they are joined, so a colon inside the
            // client id cannot be taken for the separator.
            const std::string credentials =
                encode(provider.clientId) + ":" + encode(provider.clientSecret);
            headers.emplace("Authorization", "Basic " + base64(credentials));
        }
    }
    const HttpAnswer answer = call(m_settings.callDeadline, "POST", meta.tokenEndpoint, headers,
                                   form, "application/x-www-form-urlencoded");
    if (!answer.reached)
        throw Failure{"provider_unavailable",
                      unreached("token endpoint", answer, m_settings.callDeadline)};
    const auto tokens = parseObject(answer.body);
    // Tested before the body is judged, so a 5xx with an HTML page counts as an outage and not as
    // a refusal.
    if (answer.status >= 500)
        throw Failure{"provider_unavailable",
                      "token endpoint answered " + std::to_string(answer.status)};
    // An error member refuses the answer even when the status is 200.
    if (answer.status != 200 || !tokens || tokens->get(u"error"))
        throw Failure{"provider_error",
                      "token endpoint answered " + std::to_string(answer.status) + " " +
                          errorWord(tokens ? textOf(*tokens, u"error") : std::string())};
    const std::string accessToken = textOf(*tokens, u"access_token");

    OutsideIdentity identity;
    // Together with the subject this is what resolveUser looks the person up by; provider is the
    // id they came through.
    identity.issuer = identityIssuerOf(provider);
    identity.provider = provider.id;
    std::optional<IdTokenClaims> claims;
    if (provider.kind == ProviderKind::Oidc) {
        const std::string idToken = textOf(*tokens, u"id_token");
        if (idToken.empty()) throw Failure{"invalid_id_token", "token answer without an ID token"};
        // The nonce of the pending row ties the token to this sign-in, so a token issued for
        // another one is refused.
        claims = checkIdToken(provider, cache, idToken, pending.nonce);
        identity.subject = claims->subject;
        identity.email = claims->email;
        identity.emailVerified = claims->emailVerified;
        identity.name = claims->name;
        // Many providers keep the profile out of the ID token of the code flow.
        if ((identity.email && identity.name) || meta.userInfoEndpoint.empty() ||
            accessToken.empty())
            return identity;
    } else if (accessToken.empty()) {
        // Without an ID token the person can be learned only from user info, and that call needs
        // the access token.
        throw Failure{"provider_error", "token answer without an access token"};
    }

    // Reached by every OAuth2 sign-in, and by an OpenID Connect one whose ID token lacked the
    // e-mail or the name.
    const HttpAnswer info =
        call(m_settings.callDeadline, "GET", meta.userInfoEndpoint,
             {{"Accept", "application/json"}, {"Authorization", "Bearer " + accessToken}});
    if (!info.reached)
        throw Failure{"provider_unavailable",
                      unreached("user info", info, m_settings.callDeadline)};
    const auto profile = parseObject(info.body);
    // As at the token endpoint, a 5xx reads as an outage; other failures, including a 200 whose
    // body is not an object, read as the provider's error.
    if (info.status != 200 || !profile)
        throw Failure{info.status >= 500 ? "provider_unavailable" : "provider_error",
                      "user info answered " + std::to_string(info.status)};
    // Field names come from the configuration for OAuth2 providers, hence the conversion at run
    // time.
    auto field = [&](const std::string& name) -> const json::Value* {
        return profile->get(utf16(name));
    };
    auto fieldText = [&](const std::string& name) -> std::optional<std::string> {
        const json::Value* v = field(name);
        if (!v || !v->isString() || v->asString().empty()) return std::nullopt;
        return utf8(v->asString());
    };
    const bool oidc = provider.kind == ProviderKind::Oidc;
    std::string subject;
    // Some providers send the id as a number. It is accepted only as a whole number from 0 to
    // below 2^53, where a double still holds each integer exactly; beyond that two people could
    // end up with the same text. 1234567 becomes "1234567", while 12.5 leaves the subject empty.
    if (const json::Value* s = field(oidc ? "sub" : provider.subjectField)) {
        if (s->isString()) {
            subject = utf8(s->asString());
        } else if (s->isNumber() && std::isfinite(s->asNumber()) && s->asNumber() >= 0 &&
                   s->asNumber() < 9007199254740992.0 &&
                   std::floor(s->asNumber()) == s->asNumber()) {
            subject = std::to_string(static_cast<std::int64_t>(s->asNumber()));
        }
    }
    if (oidc) {
        // The user-info answer must describe the person of the checked ID token.
        if (subject != identity.subject)
            throw Failure{"invalid_id_token", "user info names another subject"};
        // Address and flag are taken together, so a flag from user info never vouches for an
        // address from the ID token. The flag may also arrive as the string "true".
        if (!identity.email) {
            identity.email = fieldText("email");
            const json::Value* v = field("email_verified");
            identity.emailVerified =
                v && ((v->isBool() && v->asBool()) || (v->isString() && v->asString() == u"true"));
        }
        if (!identity.name) identity.name = fieldText("name");
        return identity;
    }
    // An empty subject would make everyone without one the same person, since the subject is part
    // of the lookup key.
    if (subject.empty() || subject.size() > 255)
        throw Failure{"provider_error", "user info without a subject"};
    identity.subject = subject;
    identity.email = fieldText(provider.emailField);
    const json::Value* verified = field(provider.emailVerifiedField);
    // Stricter than the branch above: only a JSON true counts, and without an address the flag
    // stays false.
    identity.emailVerified = identity.email && verified && verified->isBool() && verified->asBool();
    identity.name = fieldText(provider.nameField);
    return identity;
}

// Splits a failure in two: the detail goes to the log alone, while the application gets the code
// and a sentence for the screen. The sentence is encoded because it is not ASCII; the codes are
// plain words written in this code and need no encoding.
SignInAnswer OutsideSignIn::fail(const std::string& providerId, const std::string& redirect,
                                 const Failure& failure) {
    m_log("auth: sign-in through " + escapeForLog(providerId) + " failed: " + failure.code + " (" +
          escapeForLog(failure.detail) + ")");
    SignInAnswer answer;
    answer.location = withFragmentParams(
        redirect,
        {{"error", failure.code},
         {"error_description",
          encode(failure.description ? failure.description : descriptionOf(failure.code))}});
    return answer;
}

// Begins a sign-in: fetches the provider's addresses, stores the pending row and answers the
// redirect to the provider.
SignInAnswer OutsideSignIn::start(const OutsideProvider& provider, const std::string& redirect) {
    ProviderCache& cache = cacheOf(provider);
    try {
        // Comes first, so an unreachable provider fails the sign-in before a pending row is
        // stored.
        const std::string authorizationEndpoint = metadata(provider, cache).authorizationEndpoint;
        const std::string state = crypto::base64UrlEncode(crypto::randomBytes(32));
        PendingSignIn pending;
        // The table holds the hash only, so reading it does not yield a state that would work in a
        // callback.
        pending.stateHash = crypto::sha256Hex(state);
        pending.provider = provider.id;
        pending.redirectUrl = redirect;
        // 32 bytes encode to 43 characters, the shortest verifier PKCE allows. The verifier stays
        // on the server until the code exchange; the browser carries just its hash.
        pending.codeVerifier = crypto::base64UrlEncode(crypto::randomBytes(32));
        pending.nonce = crypto::base64UrlEncode(crypto::randomBytes(32));
        pending.createdAtMs = m_clock.nowMs();
        pending.expiresAtMs = pending.createdAtMs + kPendingSignInTtlMs;
        // A target away from this machine is a browser's: bind the sign-in to it, so a callback
        // address that leaks, or one an attacker got for their own account and slips to a
        // victim (login CSRF), finishes nothing elsewhere. The desktop app's loopback target is
        // bound by its listener's unguessable path, which it checks.
        const auto target = originOfUrl(redirect);
        std::string browserSecret;
        // A redirect whose origin cannot be read counts as a browser's and gets the cookie, so the
        // looser case applies only to a host known to be loopback.
        if (!target || !isLoopbackHost(target->host)) {
            browserSecret = crypto::base64UrlEncode(crypto::randomBytes(32));
            pending.browserHash = crypto::sha256Hex(browserSecret);
        }
        // Must be stored before the address is answered, or the callback could find no row for its
        // state.
        m_store.addPending(pending, pending.createdAtMs);

        std::string scope;
        for (const std::string& s : provider.scopes) scope += (scope.empty() ? "" : " ") + s;
        std::string url = authorizationEndpoint;
        // The endpoint may already carry a query of its own: "/authorize?tenant=a" is continued
        // with '&', "/authorize" with '?'.
        url += url.find('?') == std::string::npos ? '?' : '&';
        // The challenge encodes the raw SHA-256 bytes, not their hex form, as S256 demands. State,
        // challenge and nonce are base64url and can stand in a URL unencoded.
        url += "response_type=code&client_id=" + encode(provider.clientId) +
               "&redirect_uri=" + encode(redirectUri(provider)) + "&state=" + state +
               "&code_challenge=" + crypto::base64UrlEncode(crypto::sha256(pending.codeVerifier)) +
               "&code_challenge_method=S256";
        if (!scope.empty()) url += "&scope=" + encode(scope);
        if (provider.kind == ProviderKind::Oidc) url += "&nonce=" + pending.nonce;
        // The browser gets the secret itself while the row keeps its hash, and finishPending
        // compares the two.
        SignInAnswer answer{302, url, {}, {}};
        if (!browserSecret.empty())
            answer.cookies.push_back(bindingCookie(provider.id, browserSecret));
        return answer;
    } catch (const Failure& failure) {
        return fail(provider.id, redirect, failure);
    }
}

std::string OutsideSignIn::bindingCookie(const std::string& providerId,
                                         const std::string& value) const {
    // An empty value deletes the cookie through Max-Age=0. Browsers match the name and path when
    // deleting, so setting and clearing must both go through this method.
    const long long maxAge = value.empty() ? 0 : kPendingSignInTtlMs / 1000;
    // SameSite=Lax still sends the cookie when the provider's redirect brings the browser back by
    // a top-level GET; Strict would hold it back and every bound sign-in would fail.
    std::string cookie = std::string(kSignInCookie) + "=" + value +
                         "; Max-Age=" + std::to_string(maxAge) + "; Path=/auth/" + providerId +
                         "/callback; HttpOnly; SameSite=Lax";
    // Left out on plain http, where browsers generally do not accept or return a Secure cookie.
    if (m_callbackOrigin.rfind("https://", 0) == 0) cookie += "; Secure";
    return cookie;
}

bool OutsideSignIn::allowsRedirect(const std::string& redirect) const {
    const auto target = originOfUrl(redirect);
    // Turns down loopback targets only, and those only when the setting forbids them.
    return m_settings.loopbackRedirectsAllowed || !target || !isLoopbackHost(target->host);
}

bool loopbackRedirectsAllowed(bool listensOnLoopback, const std::vector<std::string>& appOrigins,
                              const std::string& publicUrl) {
    auto onLoopback = [](const std::string& url) {
        const auto origin = originOfUrl(url);
        return origin && isLoopbackHost(origin->host);
    };
    return listensOnLoopback && (publicUrl.empty() || onLoopback(publicUrl)) &&
           std::all_of(appOrigins.begin(), appOrigins.end(), onLoopback);
}

// Picks the binding cookie out of the Cookie header, hands the rest of the work to finishPending
// and then clears the cookie, after success and failure alike.
SignInAnswer OutsideSignIn::finish(const std::string& providerId,
                                   const std::multimap<std::string, std::string>& query,
                                   const std::string& cookieHeader) {
    std::string cookie;
    std::size_t start = 0;
    while (start < cookieHeader.size()) {
        auto end = cookieHeader.find(';', start);
        if (end == std::string::npos) end = cookieHeader.size();
        std::string part = cookieHeader.substr(start, end - start);
        // Removes the space that follows each ';'. In a part of spaces alone the search answers
        // npos and the erase empties it.
        part.erase(0, part.find_first_not_of(' '));
        const std::string prefix = std::string(kSignInCookie) + "=";
        // The prefix includes '=', so a cookie whose name merely begins the same way does not
        // match. The first match wins.
        if (part.rfind(prefix, 0) == 0) {
            cookie = part.substr(prefix.size());
            break;
        }
        start = end + 1;
    }
    // An overlong cookie is treated as absent rather than hashed, yet it is still cleared below.
    SignInAnswer answer = finishPending(providerId, query, cookie.size() <= 256 ? cookie : "");
    // One use: whatever the outcome, the browser forgets it (only for a configured id, whose
    // characters are safe in a header).
    if (!cookie.empty() && m_config.find(providerId))
        answer.cookies.push_back(bindingCookie(providerId, ""));
    return answer;
}

// Takes the pending row first and checks everything else afterwards, so a state is used up even
// when the sign-in is then refused. From the moment the row is known, failures go back to the
// application by redirect.
SignInAnswer OutsideSignIn::finishPending(const std::string& providerId,
                                          const std::multimap<std::string, std::string>& query,
                                          const std::string& cookie) {
    const std::string& state = queryValue(query, "state");
    std::optional<PendingSignIn> pending;
    // start makes states of 43 characters, so the bound leaves ample room and spares hashing and a
    // query for oversized input.
    if (!state.empty() && state.size() <= 256)
        pending = m_store.takePending(crypto::sha256Hex(state));
    if (!pending || pending->provider != providerId) {
        m_log("auth: sign-in through " + escapeForLog(providerId) +
              " failed: unknown_state (no pending sign-in has this state; used, expired long ago "
              "or forged)");
        SignInAnswer answer;
        // No row means no known redirect target, and the query must not supply one, so the person
        // gets a plain page instead.
        answer.status = 400;
        answer.page = "<!doctype html><meta charset=\"utf-8\"><title>Kiv</title><p>" +
                      htmlEscape(
                          "Вход не удалось завершить: ссылка входа недействительна или уже "
                          "использована. Вернитесь в приложение и начните вход заново.") +
                      "</p>\n";
        return answer;
    }
    // Looked up again because the pending row is kept in the database and can outlast a change of
    // the configuration.
    const OutsideProvider* provider = m_config.find(providerId);
    try {
        if (!provider) throw Failure{"server_error", "the provider is no longer configured"};
        // An empty browserHash marks a loopback target, for which no cookie was set.
        if (!pending->browserHash.empty() &&
            (cookie.empty() || crypto::sha256Hex(cookie) != pending->browserHash))
            throw Failure{"sign_in_expired",
                          cookie.empty()
                              ? "the browser brought no sign-in cookie: another browser, "
                                "or a callback address used by someone else"
                              : "the browser's sign-in cookie is of another sign-in",
                          "Вход был начат в другом окне или браузере; начните вход заново"};
        // takePending hands out expired rows too, so this is where expiry is enforced. The exact
        // millisecond of expiry still passes.
        if (m_clock.nowMs() > pending->expiresAtMs)
            throw Failure{"sign_in_expired", "the sign-in was started more than 10 minutes ago"};
        // The provider's own word goes to the log only; the application sees one of two fixed
        // codes.
        if (const std::string& error = queryValue(query, "error"); !error.empty()) {
            throw Failure{error == "access_denied" ? "access_denied" : "provider_error",
                          "the provider answered " + errorWord(error)};
        }
        const std::string& code = queryValue(query, "code");
        // The last check that needs no network; what follows calls the provider.
        if (code.empty() || code.size() > 4096)
            throw Failure{"provider_error", "the callback carries no code"};
        ProviderCache& cache = cacheOf(*provider);
        const OutsideIdentity identity = identityOf(*provider, cache, *pending, code);
        // Must come before resolveUser, so that a person who is turned away leaves no user or
        // identity behind.
        if (!isAdmitted(*provider, identity.subject, identity.email, identity.emailVerified))
            throw Failure{"access_denied", "the person is not on the provider's allow-lists",
                          "Этой учётной записи вход в Kiv не разрешён; обратитесь к "
                          "администратору сервера"};
        // A proposal only: resolveUser stores it when neither the identity nor a linkable e-mail
        // is known, and otherwise answers the existing user.
        StoredUser created;
        // Eight random bytes give 16 hex digits, so an id is 21 characters long.
        created.id = "user-" + crypto::toHex(crypto::randomBytes(8));
        created.provider = identity.issuer;
        created.subject = identity.subject;
        // Clients need an address; a provider that shares none gets one that cannot be mailed.
        created.email =
            identity.email ? *identity.email : identity.subject + "@" + provider->id + ".invalid";
        created.name = identity.name;
        created.displayName = identity.name;
        const StoredUser user =
            m_store.resolveUser(identity, m_config.linkVerifiedEmail, created, m_clock.nowMs());
        // Uses the id that resolveUser answered, which for a returning or linked person is not
        // created.id.
        const TokenPair tokens = m_auth.issueTokens(user.id);
        return SignInAnswer{302, redirectWithTokens(pending->redirectUrl, tokens), {}, {}};
    } catch (const Failure& failure) {
        return fail(providerId, pending->redirectUrl, failure);
    } catch (const std::exception&) {
        // Database and other unexpected errors end here. The exception's text is not passed on, so
        // neither the log nor the application gets it.
        return fail(providerId, pending->redirectUrl, Failure{"server_error", "internal failure"});
    }
}

}  // namespace kiv::server
