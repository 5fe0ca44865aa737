/*
 * Makes and checks this server's own HS256 access tokens. sign builds the payload, joins header
 * and payload with a dot and appends an HMAC over that text. verifyClaims goes the other way, from
 * the split and the signature to the claims, and verify is a thin wrapper that keeps the subject.
 * Both directions use the same secret, issuer and audience, fixed at construction, so a token
 * passes only with a signer built from equal values.
 */
#include "server/auth/jwt.h"

#include <cmath>

#include "model/json/json.h"
#include "server/auth/crypto.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {
const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";
}

JwtSigner::JwtSigner(std::string secret, std::string issuer, std::string audience)
    : m_secret(std::move(secret)), m_issuer(std::move(issuer)), m_audience(std::move(audience)) {}

std::string JwtSigner::sign(const std::string& subject, std::int64_t issuedAt,
                            std::int64_t expiresAt, const std::string& sessionId) const {
    json::Object payload;
    payload.set(u"sub", json::Value(utf16(subject)));
    payload.set(u"iss", json::Value(utf16(m_issuer)));
    payload.set(u"aud", json::Value(utf16(m_audience)));
    payload.set(u"iat", json::Value(issuedAt));
    payload.set(u"exp", json::Value(expiresAt));
    // Left out when empty; verifyClaims reads a missing sid as an empty session id, so the two
    // agree.
    if (!sessionId.empty()) payload.set(u"sid", json::Value(utf16(sessionId)));
    // The HMAC covers the encoded text rather than the JSON, so a check can run over the bytes as
    // received without rebuilding the JSON.
    const std::string signingInput = crypto::base64UrlEncode(kHeader) + "." +
                                     crypto::base64UrlEncode(json::stringify(json::Value(payload)));
    return signingInput + "." + crypto::base64UrlEncode(crypto::hmacSha256(m_secret, signingInput));
}

std::optional<std::string> JwtSigner::verify(const std::string& token,
                                             std::int64_t nowSeconds) const {
    auto claims = verifyClaims(token, nowSeconds);
    if (!claims) return std::nullopt;
    return std::move(claims->subject);
}

std::optional<JwtSigner::Claims> JwtSigner::verifyClaims(const std::string& token,
                                                         std::int64_t nowSeconds) const {
    // Bounds the decoding and hashing that a caller can cause before the signature is known to
    // match.
    if (token.size() > 4096) return std::nullopt;
    const auto first = token.find('.');
    if (first == std::string::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    // Exactly two dots are accepted: "a.b.c" gives first = 1 and second = 3, while "a.b" and
    // "a.b.c.d" are refused.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return std::nullopt;

    std::string header, payloadText, signature;
    if (!crypto::base64UrlDecode(std::string_view(token).substr(0, first), header) ||
        !crypto::base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1),
                                 payloadText) ||
        !crypto::base64UrlDecode(std::string_view(token).substr(second + 1), signature)) {
        return std::nullopt;
    }
    const std::string expected =
        crypto::hmacSha256(m_secret, std::string_view(token).substr(0, second));
    // Checked before any JSON is parsed, so the parser sees only text signed with the secret. The
    // comparison takes constant time so that its duration does not tell how many bytes matched.
    if (!crypto::constantTimeEqual(signature, expected)) return std::nullopt;
    try {
        json::ParseOptions options;
        options.maxDepth = 8;
        const json::Value h = json::parse(header, options);
        const json::Value* alg = h.get(u"alg");
        if (!alg || !alg->isString() || alg->asString() != u"HS256") return std::nullopt;
        const json::Value p = json::parse(payloadText, options);
        const json::Value* sub = p.get(u"sub");
        const json::Value* iss = p.get(u"iss");
        const json::Value* aud = p.get(u"aud");
        const json::Value* exp = p.get(u"exp");
        if (!sub || !sub->isString() || sub->asString().empty()) return std::nullopt;
        if (!iss || !iss->isString() || utf8(iss->asString()) != m_issuer) return std::nullopt;
        if (!aud || !aud->isString() || utf8(aud->asString()) != m_audience) return std::nullopt;
        // A value that is not finite could not be cast to an integer below.
        if (!exp || !exp->isNumber() || !std::isfinite(exp->asNumber())) return std::nullopt;
        // No leeway: a token with exp 1000 passes at 999 and is refused at 1000.
        if (exp->asNumber() <= static_cast<double>(nowSeconds)) return std::nullopt;
        const json::Value* sid = p.get(u"sid");
        // A missing sid is fine, but one of another type refuses the whole token.
        if (sid && !sid->isString()) return std::nullopt;
        return Claims{utf8(sub->asString()), static_cast<std::int64_t>(exp->asNumber()),
                      sid ? utf8(sid->asString()) : std::string()};
    } catch (const std::exception&) {
        // Parse errors end here, so callers see malformed JSON as just another refused token.
        return std::nullopt;
    }
}

}  // namespace kiv::server
