#pragma once

// Sign-in through outside identity providers: the authorization-code flow with PKCE (S256), a
// state and a nonce kept server-side for one use and ten minutes. The callback exchanges the code,
// checks the ID token (OpenID Connect) or reads the user-info answer (plain OAuth 2), maps the
// provider's subject to one Kiv user and sends the browser back to the application with the Kiv
// tokens in the fragment, as the local provider does. Every failure after a valid state goes back
// to the application with `error` and `error_description` in the fragment and writes one log
// line; without a valid state the target is unknown and the answer is a plain 400 page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "server/auth/auth_service.h"
#include "server/auth/id_token.h"
#include "server/auth/identity_store.h"
#include "server/auth/provider_config.h"

namespace kiv::server {

/// How long a started sign-in may take to come back.
inline constexpr std::int64_t kPendingSignInTtlMs = std::int64_t{10} * 60 * 1000;

/// `url` with `params` (already encoded) set in its fragment; other fragment parameters stay,
/// earlier sign-in results (tokens, errors) are dropped.
[[nodiscard]] std::string withFragmentParams(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& params);

/// The redirect of a successful sign-in: the tokens in the fragment of `url`.
[[nodiscard]] std::string redirectWithTokens(const std::string& url, const TokenPair& tokens);

/// The answer to the browser: a redirect, or a plain page with a status.
struct SignInAnswer {
    int status = 302;
    std::string location;              ///< set for 302
    std::string page;                  ///< HTML, set otherwise
    std::vector<std::string> cookies;  ///< Set-Cookie values
};

/// The cookie that binds a sign-in to the browser that began it; the callback must bring it.
inline constexpr const char* kSignInCookie = "kiv_sign_in";

/// Whether outside providers may send people back to a loopback target (the desktop app's
/// one-shot listener): only while the server is reachable from this machine alone, listening on
/// loopback with no application or public address elsewhere. A server others can reach would
/// otherwise hand tokens to whatever listens on the loopback port of the victim's machine.
[[nodiscard]] bool loopbackRedirectsAllowed(bool listensOnLoopback,
                                            const std::vector<std::string>& appOrigins,
                                            const std::string& publicUrl);

class OutsideSignIn {
public:
    using Log = std::function<void(const std::string&)>;

    struct Settings {
        /// Each call to a provider (discovery, keys, token, user info) ends within this, from
        /// connecting to the answer's last byte; past it the sign-in fails as
        /// provider_unavailable.
        std::chrono::milliseconds callDeadline{10000};
        /// See loopbackRedirectsAllowed().
        bool loopbackRedirectsAllowed = true;
    };

    OutsideSignIn(ProvidersConfig config, IdentityStore& store, AuthService& auth,
                  const Clock& clock, Log log, Settings settings);
    ~OutsideSignIn();

    [[nodiscard]] const ProvidersConfig& config() const { return m_config; }

    /// The origin the providers send the browser back to (publicUrl, or the loopback listener).
    void setCallbackOrigin(std::string origin) { m_callbackOrigin = std::move(origin); }
    /// The redirect URI registered with the provider: origin + "/auth/{id}/callback".
    [[nodiscard]] std::string redirectUri(const OutsideProvider& provider) const;

    /// Whether `redirect` (already allowed for the application) may be a sign-in's target here:
    /// a loopback one only while loopbackRedirectsAllowed.
    [[nodiscard]] bool allowsRedirect(const std::string& redirect) const;

    /// Starts a sign-in for `redirect` (already checked): the provider's authorization page, or
    /// `redirect` with an error when the provider cannot be reached. A target that is not on
    /// loopback gets a one-time cookie (kSignInCookie, 256 random bits, only its hash is kept)
    /// for the callback's path: only the browser that began the sign-in can finish it.
    SignInAnswer start(const OutsideProvider& provider, const std::string& redirect);

    /// The provider's callback with its query parameters and the request's Cookie header. A
    /// sign-in bound to a browser whose cookie is missing or wrong ends as sign_in_expired, its
    /// state spent; a presented cookie is cleared.
    SignInAnswer finish(const std::string& providerId,
                        const std::multimap<std::string, std::string>& query,
                        const std::string& cookieHeader = {});

private:
    struct Metadata;
    struct ProviderCache;
    struct Failure;

    Metadata metadata(const OutsideProvider& provider, ProviderCache& cache);
    IdTokenClaims checkIdToken(const OutsideProvider& provider, ProviderCache& cache,
                               const std::string& idToken, const std::string& nonce);
    OutsideIdentity identityOf(const OutsideProvider& provider, ProviderCache& cache,
                               const PendingSignIn& pending, const std::string& code);
    ProviderCache& cacheOf(const OutsideProvider& provider);
    SignInAnswer fail(const std::string& providerId, const std::string& redirect,
                      const Failure& failure);
    SignInAnswer finishPending(const std::string& providerId,
                               const std::multimap<std::string, std::string>& query,
                               const std::string& cookie);
    std::string bindingCookie(const std::string& providerId, const std::string& value) const;

    ProvidersConfig m_config;
    Settings m_settings;
    IdentityStore& m_store;
    AuthService& m_auth;
    const Clock& m_clock;
    Log m_log;
    std::string m_callbackOrigin;
    std::map<std::string, std::unique_ptr<ProviderCache>> m_caches;
};

}  // namespace kiv::server
