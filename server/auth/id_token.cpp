/*
 * Checks signed ID tokens in JWS compact form against a provider's published keys.
 * JsonWebKeySet::parse turns a JSON key set into OpenSSL public keys. verifyIdToken then splits a
 * token, lets its header select an algorithm and key id, asks candidates() for the fitting keys
 * and tries the signature, and only after that judges the claims. The first failed check ends the
 * run with its IdTokenFault and empty claims. The current time, nonce, issuer and accepted
 * algorithms come in with the expectations, so the verdict depends on the arguments alone.
 */
#include "server/auth/id_token.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cmath>

#include "model/json/json.h"
#include "server/auth/crypto.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {

// 16 << 10 is 16384 bytes, measured on the encoded token; a token of exactly that size still
// passes.
constexpr std::size_t kMaxTokenBytes = 16u << 10;
constexpr int kMinRsaBits = 2048;

// This and the deleters below let unique_ptr release OpenSSL objects on the many early returns.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// A missing member and one that is not a string both read as empty text, so callers treat a claim
// of the wrong type like an absent one.
std::string text(const json::Value& object, std::u16string_view key) {
    const json::Value* v = object.get(key);
    return v && v->isString() ? utf8(v->asString()) : std::string();
}

// True guarantees at least one byte in `out`: a missing member, bad base64url and a value that
// decodes to nothing all fail.
bool decodeMember(const json::Value& object, std::u16string_view key, std::string& out) {
    const std::string encoded = text(object, key);
    return !encoded.empty() && crypto::base64UrlDecode(encoded, out) && !out.empty();
}

// Builds a public key from `params`, which stay the caller's to free. The shared_ptr owns the key
// and remembers to release it with EVP_PKEY_free, although its type is erased to void;
// signatureMatches casts it back.
std::shared_ptr<void> fromData(const char* type, OSSL_PARAM* params) {
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1 || !key)
        return nullptr;
    return std::shared_ptr<void>(key, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

std::shared_ptr<void> rsaKey(const json::Value& jwk) {
    std::string n, e;
    if (!decodeMember(jwk, u"n", n) || !decodeMember(jwk, u"e", e)) return nullptr;
    std::unique_ptr<BIGNUM, BnFree> bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()),
                                                 static_cast<int>(n.size()), nullptr));
    std::unique_ptr<BIGNUM, BnFree> be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()),
                                                 static_cast<int>(e.size()), nullptr));
    // BN_num_bits ignores leading zeros, so a short modulus padded with zero bytes does not reach
    // the minimum.
    if (!bn || !be || BN_num_bits(bn.get()) < kMinRsaBits) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) != 1)
        return nullptr;
    // The builder refers to the pushed numbers without copying them, so bn and be have to live
    // until this call.
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    return params ? fromData("RSA", params.get()) : nullptr;
}

std::shared_ptr<void> ecKey(const json::Value& jwk) {
    if (text(jwk, u"crv") != "P-256") return nullptr;
    std::string x, y;
    if (!decodeMember(jwk, u"x", x) || !decodeMember(jwk, u"y", y) || x.size() != 32 ||
        y.size() != 32)
        return nullptr;
    // The uncompressed point form: 0x04, then x, then y, 65 bytes in all. The size checks above
    // matter because a shorter x would shift y. The builder refers to this string, so it must
    // outlive OSSL_PARAM_BLD_to_param.
    const std::string point = std::string(1, '\x04') + x + y;
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
            1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                         point.size()) != 1)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    return params ? fromData("EC", params.get()) : nullptr;
}

// The DER form OpenSSL checks, from the JWS form of an ES256 signature (r and s, 32 bytes each).
std::optional<std::string> derOfRawEcdsa(const std::string& raw) {
    if (raw.size() != 64) return std::nullopt;
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; until then they are freed
    // by hand, and BN_free accepts null. Afterwards sig frees both.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, hence the OPENSSL_free after copying. The
    // length varies because DER integers drop leading zero bytes and gain one when the top bit is
    // set.
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0) return std::nullopt;
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

// RS256 signatures go to OpenSSL unchanged, ES256 ones are re-encoded first; both use SHA-256. A
// signature of the wrong shape counts as a mismatch, not as an error.
bool signatureMatches(const JsonWebKeySet::Key& key, const std::string& alg,
                      std::string_view signingInput, const std::string& signature) {
    std::string checked = signature;
    if (alg == "ES256") {
        auto der = derOfRawEcdsa(signature);
        if (!der) return false;
        checked = std::move(*der);
    }
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    auto* pkey = static_cast<EVP_PKEY*>(key.publicKey.get());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey) != 1)
        return false;
    // Only 1 means verified: a mismatch gives 0 and other errors may be negative, which would pass
    // as true in a plain boolean test.
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(checked.data()),
                            checked.size(),
                            reinterpret_cast<const unsigned char*>(signingInput.data()),
                            signingInput.size()) == 1;
}

// Anything but RS256 maps to "EC", so the algorithm has to pass isSupportedIdTokenAlgorithm
// beforehand.
const char* kindOf(const std::string& alg) {
    return alg == "RS256" ? "RSA" : "EC";
}

}  // namespace

// An algorithm added here also needs a case in kindOf and signatureMatches, which would otherwise
// take it for an EC key with an unconverted SHA-256 signature.
bool isSupportedIdTokenAlgorithm(std::string_view alg) {
    return alg == "RS256" || alg == "ES256";
}

// Fails only when the text is not JSON or has no keys array. Single entries that cannot be used
// are skipped silently, so a successful result may hold no keys at all.
std::optional<JsonWebKeySet> JsonWebKeySet::parse(std::string_view jsonText, std::string& error) {
    json::Value doc;
    try {
        json::ParseOptions options;
        options.maxDepth = 8;
        doc = json::parse(jsonText, options);
    } catch (const json::ParseError&) {
        error = "the key set is not JSON";
        return std::nullopt;
    }
    const json::Value* keys = doc.get(u"keys");
    if (!keys || !keys->isArray()) {
        error = "the key set has no keys list";
        return std::nullopt;
    }
    JsonWebKeySet set;
    for (const json::Value& jwk : keys->asArray()) {
        if (!jwk.isObject()) continue;
        const std::string use = text(jwk, u"use");
        // A key without a use is accepted; only an explicit other purpose, such as "enc", rules it
        // out.
        if (!use.empty() && use != "sig") continue;
        const std::string kty = text(jwk, u"kty");
        Key key;
        key.kid = text(jwk, u"kid");
        key.alg = text(jwk, u"alg");
        if (kty == "RSA") {
            key.kind = "RSA";
            key.publicKey = rsaKey(jwk);
        } else if (kty == "EC") {
            key.kind = "EC";
            key.publicKey = ecKey(jwk);
        }
        // publicKey is still null for another kty or a key that rsaKey or ecKey refused, so no
        // entry without a key is stored.
        if (key.publicKey) set.m_keys.push_back(std::move(key));
    }
    return set;
}

// A key that names no alg is matched by kind alone. A token without a kid can match several keys,
// and the caller tries them in turn; a token with one never matches a key published without it.
// The pointers lead into m_keys, so the set must outlive them.
std::vector<const JsonWebKeySet::Key*> JsonWebKeySet::candidates(const std::string& kid,
                                                                 const std::string& alg) const {
    std::vector<const Key*> out;
    for (const Key& key : m_keys) {
        if (key.kind != kindOf(alg)) continue;
        if (!key.alg.empty() && key.alg != alg) continue;
        if (!kid.empty() && key.kid != kid) continue;
        out.push_back(&key);
    }
    return out;
}

IdTokenCheck verifyIdToken(std::string_view token, const JsonWebKeySet& keys,
                           const IdTokenExpectations& expected) {
    IdTokenCheck check;
    auto fail = [&](IdTokenFault fault) {
        check.fault = fault;
        check.claims = {};
        return check;
    };
    // Checked before any decoding or parsing, so an oversized token costs no more than this
    // comparison.
    if (token.size() > kMaxTokenBytes) return fail(IdTokenFault::Malformed);
    // Exactly two dots are allowed. In "aa.bb.cc" first is 2 and second is 5, so the payload
    // starts at 3 and has 5 - 2 - 1 = 2 characters.
    const auto first = token.find('.');
    if (first == std::string_view::npos) return fail(IdTokenFault::Malformed);
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return fail(IdTokenFault::Malformed);
    std::string headerText, payloadText, signature;
    if (!crypto::base64UrlDecode(token.substr(0, first), headerText) ||
        !crypto::base64UrlDecode(token.substr(first + 1, second - first - 1), payloadText) ||
        !crypto::base64UrlDecode(token.substr(second + 1), signature))
        return fail(IdTokenFault::Malformed);
    json::Value header, payload;
    try {
        json::ParseOptions options;
        options.maxDepth = 8;
        header = json::parse(headerText, options);
        payload = json::parse(payloadText, options);
    } catch (const std::exception&) {
        return fail(IdTokenFault::Malformed);
    }
    if (!header.isObject() || !payload.isObject()) return fail(IdTokenFault::Malformed);

    // The algorithm is the provider's to announce and ours to support; the token only picks one
    // of those, so a forged header cannot switch to "none" or to an HMAC over a public key.
    const std::string alg = text(header, u"alg");
    if (!isSupportedIdTokenAlgorithm(alg) ||
        std::find(expected.algorithms.begin(), expected.algorithms.end(), alg) ==
            expected.algorithms.end())
        return fail(IdTokenFault::Algorithm);
    // The crit header lists extensions a verifier must understand. None are implemented here, so
    // its mere presence refuses the token.
    if (header.get(u"crit")) return fail(IdTokenFault::Malformed);
    const std::string kid = text(header, u"kid");
    const auto candidates = keys.candidates(kid, alg);
    if (candidates.empty()) return fail(IdTokenFault::UnknownKey);
    // The signature covers the encoded header and payload with the dot between them, exactly as
    // received; serializing the parsed JSON again could change the bytes.
    const std::string_view signingInput = token.substr(0, second);
    const bool signedByProvider =
        std::any_of(candidates.begin(), candidates.end(), [&](const JsonWebKeySet::Key* key) {
            return signatureMatches(*key, alg, signingInput, signature);
        });
    if (!signedByProvider) return fail(IdTokenFault::Signature);

    if (text(payload, u"iss") != expected.issuer) return fail(IdTokenFault::Issuer);
    const json::Value* aud = payload.get(u"aud");
    // The audience may be one string or an array, and both become a list. A missing aud leaves the
    // list empty, which the search below refuses.
    std::vector<std::string> audiences;
    if (aud && aud->isString()) {
        audiences.push_back(utf8(aud->asString()));
    } else if (aud && aud->isArray()) {
        for (const json::Value& a : aud->asArray())
            if (a.isString()) audiences.push_back(utf8(a.asString()));
    }
    if (std::find(audiences.begin(), audiences.end(), expected.clientId) == audiences.end())
        return fail(IdTokenFault::Audience);
    // With other audiences beside us, the party the token was issued to must be us.
    const json::Value* azp = payload.get(u"azp");
    // A present azp is compared even beside a single audience; a missing one reads as empty text.
    if ((audiences.size() > 1 || azp) && text(payload, u"azp") != expected.clientId)
        return fail(IdTokenFault::Audience);
    const json::Value* exp = payload.get(u"exp");
    // Infinity would never lie in the past and NaN fails every comparison, so either would pass
    // the expiry test below.
    if (!exp || !exp->isNumber() || !std::isfinite(exp->asNumber()))
        return fail(IdTokenFault::Malformed);
    // With exp 1000 and a leeway of 60, the token is accepted at 1060 and expired at 1061.
    if (exp->asNumber() + static_cast<double>(expected.leewaySeconds) <
        static_cast<double>(expected.nowSeconds))
        return fail(IdTokenFault::Expired);
    const json::Value* nonce = payload.get(u"nonce");
    // An empty expected nonce is refused outright; otherwise it would match a token whose nonce is
    // empty too.
    if (!nonce || !nonce->isString() || expected.nonce.empty() ||
        !crypto::constantTimeEqual(utf8(nonce->asString()), expected.nonce))
        return fail(IdTokenFault::Nonce);
    const std::string subject = text(payload, u"sub");
    // The limit counts UTF-8 bytes, because text() has already converted the value; 255 still
    // passes.
    if (subject.empty() || subject.size() > 255) return fail(IdTokenFault::Malformed);

    check.claims.subject = subject;
    if (const std::string email = text(payload, u"email"); !email.empty())
        check.claims.email = email;
    const json::Value* verified = payload.get(u"email_verified");
    // Both the boolean true and the string "true" count, and anything else, a missing claim
    // included, is false. The flag is set independently of whether an email was found.
    check.claims.emailVerified =
        verified && ((verified->isBool() && verified->asBool()) ||
                     (verified->isString() && verified->asString() == u"true"));
    if (const std::string name = text(payload, u"name"); !name.empty()) check.claims.name = name;
    return check;
}

// Without a default case, compilers can warn when a new fault has no name; the final "?" answers
// values outside the enumeration.
const char* idTokenFaultName(IdTokenFault fault) {
    switch (fault) {
        case IdTokenFault::None:
            return "none";
        case IdTokenFault::Malformed:
            return "malformed";
        case IdTokenFault::Algorithm:
            return "algorithm";
        case IdTokenFault::UnknownKey:
            return "unknown key";
        case IdTokenFault::Signature:
            return "signature";
        case IdTokenFault::Issuer:
            return "issuer";
        case IdTokenFault::Audience:
            return "audience";
        case IdTokenFault::Expired:
            return "expired";
        case IdTokenFault::Nonce:
            return "nonce";
    }
    return "?";
}

}  // namespace kiv::server
