#pragma once

// The outside identity providers an operator configures (--providers FILE): OpenID Connect
// providers found through their issuer's discovery document, and plain OAuth 2 providers (such as
// github) named by their endpoints and a user-info address. The file and every client secret file
// must be private to the server's account, as ssh requires of its keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::server {

enum class ProviderKind { Oidc, OAuth2 };

struct OutsideProvider {
    std::string id;  ///< the id the sign-in screen shows and the paths carry
    ProviderKind kind = ProviderKind::Oidc;
    std::optional<std::string> displayName;
    /// oidc: discovery at issuer + "/.well-known/openid-configuration". oauth2: optional, the
    /// name of the provider's subjects (see identityIssuerOf).
    std::string issuer;
    std::string authorizationEndpoint;  ///< oauth2
    std::string tokenEndpoint;          ///< oauth2
    std::string userInfoEndpoint;       ///< oauth2
    std::string clientId;
    std::string clientSecret;  ///< empty: a public client (PKCE only)
    std::vector<std::string> scopes;
    /// oauth2: the user-info members that hold the subject, e-mail, its verification and the name.
    std::string subjectField = "id";
    std::string emailField = "email";
    std::string emailVerifiedField = "email_verified";
    std::string nameField = "name";
    /// Who may sign in through this provider; all empty: anyone it vouches for. Otherwise a person
    /// must match one entry of any list: an e-mail (whole, lower case) or its domain (lower case)
    /// only when the provider marks it verified, or the subject exactly.
    std::vector<std::string> allowedEmails;
    std::vector<std::string> allowedDomains;
    std::vector<std::string> allowedSubjects;
};

/// Who vouches for the provider's subjects, the key of a person beside the subject: the issuer for
/// oidc; for oauth2 the configured issuer, else the user-info endpoint's origin (where the
/// subjects come from). Several ids naming one issuer name the same people.
[[nodiscard]] std::string identityIssuerOf(const OutsideProvider& provider);

/// Whether `provider`'s allow-lists admit the person (always, when it has none).
[[nodiscard]] bool isAdmitted(const OutsideProvider& provider, const std::string& subject,
                              const std::optional<std::string>& email, bool emailVerified);

struct ProvidersConfig {
    /// Where browsers reach the auth endpoints, e.g. "https://kiv.example"; the redirect URI a
    /// provider is given is publicUrl + "/auth/{id}/callback". Empty: the loopback listener's
    /// own address (only while listening on loopback).
    std::string publicUrl;
    /// A verified e-mail that an identity of another provider already has links to that user.
    bool linkVerifiedEmail = false;
    std::vector<OutsideProvider> providers;

    [[nodiscard]] const OutsideProvider* find(std::string_view id) const;
};

/// Reads and checks a providers file (JSON). Throws std::runtime_error with a message for the
/// operator: the file or a secret file cannot be read or is accessible by group or others, the
/// JSON is malformed, a member is unknown or of the wrong type, an id repeats or is "local", an
/// address is not https (http only on a loopback host) or carries a fragment or user info, an
/// allow-list is empty or holds an entry that is not an e-mail, a domain or a subject.
/// Relative secret files are found beside the providers file.
[[nodiscard]] ProvidersConfig readProvidersFile(const std::string& path);

/// The same checks on the file's text; secret files relative to `baseDir`.
[[nodiscard]] ProvidersConfig parseProvidersConfig(std::string_view text,
                                                   const std::string& baseDir);

/// Reads a small private file (a secret): its text without trailing white space. Throws
/// std::runtime_error naming `what` and the path (never the content) when it cannot be read, is
/// not a regular file, is accessible by group or others, or is empty or over 64 KiB.
[[nodiscard]] std::string readPrivateFile(const std::string& path, const std::string& what);

/// True for an https URL, or an http one on a loopback host, without user info or fragment.
[[nodiscard]] bool isAcceptableProviderUrl(const std::string& url);

/// Whether an endpoint an issuer's discovery document names may be used: an acceptable provider
/// URL, and https whenever the issuer is (http on loopback only for an http loopback issuer).
[[nodiscard]] bool isAcceptableEndpointOf(const std::string& issuer, const std::string& url);

}  // namespace kiv::server
