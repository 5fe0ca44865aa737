// ID tokens of outside providers: signatures checked against keys generated here (RS256 and
// ES256) and every claim that binds a token to one sign-in.

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <string>

#include "model/json/json.h"
#include "server/auth/crypto.h"
#include "server/auth/id_token.h"
#include "server/http/json_io.h"

namespace kiv::server::test {
namespace {

using Pkey = std::shared_ptr<EVP_PKEY>;

// The shared pointer owns the key and releases it with EVP_PKEY_free, so copies of a Pkey, as in
// Token and Keys, refer to one key rather than duplicating it.
Pkey rsaKey() {
    return Pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
}
Pkey ecKey() {
    return Pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Returns the named number of the key as big-endian bytes. With width 0 the result has no leading
// zero bytes, so the usual RSA exponent 65537 becomes the three bytes 01 00 01; with a width it is
// filled with zeros on the left up to that length. The number has to fit the width.
std::string bnBytes(const EVP_PKEY* key, const char* name, int width = 0) {
    BIGNUM* bn = nullptr;
    // Because bn starts as null, OpenSSL allocates the number here and the caller owns it, hence
    // the BN_free below.
    EVP_PKEY_get_bn_param(key, name, &bn);
    std::string out(static_cast<std::size_t>(width ? width : BN_num_bytes(bn)), '\0');
    if (width)
        BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), width);
    else
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

// Builds the published form of a key: its public numbers, base64url encoded, with the kid that a
// token header uses to pick it. The private part stays in the Pkey, which sign() needs.
json::Value jwkOf(const Pkey& key, const std::string& kid) {
    json::Object o{{u"kid", json::Value(utf16(kid))}, {u"use", json::Value(u"sig")}};
    if (EVP_PKEY_is_a(key.get(), "RSA")) {
        o.set(u"kty", json::Value(u"RSA"));
        // The RSA numbers go out at their natural length, which is why no width is passed.
        o.set(u"n", json::Value(utf16(crypto::base64UrlEncode(bnBytes(key.get(), "n")))));
        o.set(u"e", json::Value(utf16(crypto::base64UrlEncode(bnBytes(key.get(), "e")))));
    } else {
        o.set(u"kty", json::Value(u"EC"));
        o.set(u"crv", json::Value(u"P-256"));
        // P-256 coordinates in a JWK are 32 bytes each, even when the number is smaller. About one
        // key in 256 has an x that fits in 31 bytes, and without the width such a key would be
        // encoded too short and fail at random.
        o.set(u"x", json::Value(utf16(crypto::base64UrlEncode(
                        bnBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, 32)))));
        o.set(u"y", json::Value(utf16(crypto::base64UrlEncode(
                        bnBytes(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, 32)))));
    }
    return json::Value(std::move(o));
}

// Signs the input with SHA-256 and returns the raw bytes that go into the third part of a token,
// still to be base64url encoded. The kind of key alone decides the form; the alg written in the
// header plays no part here, so a case can make the two disagree.
std::string sign(const Pkey& key, const std::string& input) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // For an RSA key OpenSSL defaults to PKCS #1 v1.5 padding, which is what RS256 means, so no
    // padding has to be set.
    EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get());
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    // The call without a buffer only reports the largest size the signature can take; the second
    // call writes it and stores the real length.
    EVP_DigestSign(md.get(), nullptr, &length, data, input.size());
    std::string sig(length, '\0');
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &length, data,
                   input.size());
    // A DER signature of an EC key varies in length and is often shorter than the reported
    // maximum, so the unused tail is cut off before it is parsed.
    sig.resize(length);
    if (!EVP_PKEY_is_a(key.get(), "EC")) return sig;
    // JWS carries ES256 signatures as r and s of 32 bytes each, not DER.
    const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
    // d2i_ECDSA_SIG moves the pointer it is given past what it read, so it gets the separate
    // variable p.
    ECDSA_SIG* der = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    std::string raw(64, '\0');
    // Both numbers are padded on the left to 32 bytes, which puts r at bytes 0 to 31 and s at 32
    // to 63 whatever their size.
    BN_bn2binpad(ECDSA_SIG_get0_r(der), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(der), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    // The get0 calls above lent r and s without handing them over, so freeing the pair once
    // releases both, and only after they were copied.
    ECDSA_SIG_free(der);
    return raw;
}

// The time is fixed and passed to the verifier as the current moment, so exp and iat relate to it
// and the results don't depend on the day the tests run.
constexpr std::int64_t kNow = 1767225600;

// The members are initialised before the constructor body runs, so the keys exist when their
// public halves are put into the set. The set is made by writing JSON text and parsing it, the
// same way in which a provider's answer would be read.
struct Keys {
    Pkey rsa = rsaKey();
    Pkey ec = ecKey();
    Pkey stranger = rsaKey();  ///< never published
    JsonWebKeySet set;
    Keys() {
        json::Array list{jwkOf(rsa, "rsa-1"), jwkOf(ec, "ec-1")};
        std::string error;
        set = *JsonWebKeySet::parse(
            json::stringify(json::Value(json::Object{{u"keys", json::Value(list)}})), error);
    }
};

// The keys are generated at the first call and then shared by all tests, since RSA generation is
// slow. Tokens and key set must come from the same instance, or no signature would match.
const Keys& keys() {
    static const Keys k;
    return k;
}

// Starts as a token that fits the expectations of the tests; a case changes a field or two and
// then build() encodes and signs the result. Header kid and key have to be changed together if the
// token should stay valid.
struct Token {
    json::Object header{{u"alg", json::Value(u"RS256")}, {u"kid", json::Value(u"rsa-1")}};
    json::Object payload{{u"iss", json::Value(u"https://id.example")},
                         {u"aud", json::Value(u"kiv-client")},
                         {u"sub", json::Value(u"person-1")},
                         {u"exp", json::Value(kNow + 300)},
                         {u"iat", json::Value(kNow)},
                         {u"nonce", json::Value(u"n-123")},
                         {u"email", json::Value(u"person@example.org")},
                         {u"email_verified", json::Value(true)}};
    Pkey key = keys().rsa;
    std::function<std::string(const std::string&)> signer;  ///< replaces the key's signature
    bool tamper = false;                                    ///< changes the payload after signing

    // Joins header, payload and signature with dots. Signing happens here, after the case made its
    // changes, so a changed claim is still covered by a valid signature unless signer or tamper
    // interferes.
    std::string build() const {
        const std::string input = crypto::base64UrlEncode(json::stringify(json::Value(header))) +
                                  "." +
                                  crypto::base64UrlEncode(json::stringify(json::Value(payload)));
        const std::string signature = signer ? signer(input) : sign(key, input);
        std::string token = input + "." + crypto::base64UrlEncode(signature);
        if (tamper) {
            json::Object changed = payload;
            changed.set(u"sub", json::Value(u"person-2"));
            // Takes the signature, with its dot, from the finished token and puts it behind a
            // payload naming person-2. It was made over person-1, so it no longer matches.
            token = crypto::base64UrlEncode(json::stringify(json::Value(header))) + "." +
                    crypto::base64UrlEncode(json::stringify(json::Value(changed))) +
                    token.substr(token.rfind('.'));
        }
        return token;
    }
};

// One row of the table: change edits the valid token or the expectations before the token is
// built, and fault is the verdict that must follow, None meaning acceptance.
struct Case {
    const char* name;
    std::function<void(Token&, IdTokenExpectations&)> change;
    IdTokenFault fault;
};

// Test names show the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class IdTokenTest : public ::testing::TestWithParam<Case> {};

TEST_P(IdTokenTest, Verifies) {
    Token token;
    // The last number is the leeway in seconds, which the two expiry cases probe from either side.
    IdTokenExpectations expected{"https://id.example", "kiv-client", "n-123",
                                 {"RS256", "ES256"},   kNow,         60};
    GetParam().change(token, expected);
    const IdTokenCheck check = verifyIdToken(token.build(), keys().set, expected);
    // Comparing the names rather than the enum values makes a failure print readable words.
    EXPECT_EQ(idTokenFaultName(check.fault), std::string(idTokenFaultName(GetParam().fault)));
    if (GetParam().fault == IdTokenFault::None) {
        EXPECT_EQ(check.claims.subject, "person-1");
        EXPECT_EQ(check.claims.email, "person@example.org");
        EXPECT_TRUE(check.claims.emailVerified);
    } else {
        // A refused token must not hand out its claims, so a caller that overlooks the fault finds
        // no subject to sign in.
        EXPECT_TRUE(check.claims.subject.empty());
    }
}

void setAlg(Token& t, const char16_t* alg) {
    t.header.set(u"alg", json::Value(alg));
}

// Apart from the cases expected to pass, each row breaks one rule so that the fault can be pinned
// to it. For expiry with 60 seconds of leeway, exp at kNow - 61 is refused while kNow - 59 is
// still accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, IdTokenTest,
    ::testing::Values(
        Case{"GoodRs256", [](Token&, IdTokenExpectations&) {}, IdTokenFault::None},
        Case{"GoodEs256",
             [](Token& t, IdTokenExpectations&) {
                 // Algorithm, kid and signing key move together; leaving one at its RSA value
                 // would turn this into one of the failing cases.
                 setAlg(t, u"ES256");
                 t.header.set(u"kid", json::Value(u"ec-1"));
                 t.key = keys().ec;
             },
             IdTokenFault::None},
        Case{"AlgNone",
             [](Token& t, IdTokenExpectations&) {
                 setAlg(t, u"none");
                 // The empty signature leaves a token that ends with a dot, so it still has three
                 // parts and is refused for its algorithm, not its form.
                 t.signer = [](const std::string&) { return std::string(); };
             },
             IdTokenFault::Algorithm},
        Case{"HmacOverThePublicKey",
             [](Token& t, IdTokenExpectations& e) {
                 setAlg(t, u"HS256");
                 // HS256 is added to the allowed list on purpose: the refusal then has to come
                 // from the verifier itself and not from the list.
                 e.algorithms.push_back("HS256");
                 t.signer = [](const std::string& input) {
                     // The HMAC secret is the public modulus, which anyone can read from the key
                     // set, so accepting it would let anyone mint tokens.
                     return crypto::hmacSha256(bnBytes(keys().rsa.get(), "n"), input);
                 };
             },
             IdTokenFault::Algorithm},
        Case{"AlgorithmTheProviderDidNotAnnounce",
             [](Token&, IdTokenExpectations& e) { e.algorithms = {"ES256"}; },
             IdTokenFault::Algorithm},
        Case{"KeyOfAnotherTypeThanTheAlg",
             [](Token& t, IdTokenExpectations&) {
                 setAlg(t, u"ES256");  // the kid names the RSA key
             },
             IdTokenFault::UnknownKey},
        Case{"UnknownKid",
             [](Token& t, IdTokenExpectations&) { t.header.set(u"kid", json::Value(u"rsa-2")); },
             IdTokenFault::UnknownKey},
        Case{"SignedByAnotherKey", [](Token& t, IdTokenExpectations&) { t.key = keys().stranger; },
             IdTokenFault::Signature},
        Case{"PayloadChangedAfterSigning", [](Token& t, IdTokenExpectations&) { t.tamper = true; },
             IdTokenFault::Signature},
        Case{"WrongIssuer",
             [](Token& t, IdTokenExpectations&) {
                 // The signature is made afterwards with the right key, so the issuer is the one
                 // thing wrong with this token.
                 t.payload.set(u"iss", json::Value(u"https://evil.example"));
             },
             IdTokenFault::Issuer},
        Case{"WrongAudience",
             [](Token& t, IdTokenExpectations&) {
                 t.payload.set(u"aud", json::Value(u"another-client"));
             },
             IdTokenFault::Audience},
        Case{"SeveralAudiencesWithoutAzp",
             [](Token& t, IdTokenExpectations&) {
                 t.payload.set(u"aud", json::Value(json::Array{json::Value(u"kiv-client"),
                                                               json::Value(u"other")}));
             },
             IdTokenFault::Audience},
        Case{"SeveralAudiencesIssuedToUs",
             [](Token& t, IdTokenExpectations&) {
                 t.payload.set(u"aud", json::Value(json::Array{json::Value(u"kiv-client"),
                                                               json::Value(u"other")}));
                 // With several audiences, azp has to name the party the token was issued to; the
                 // same list without it is the refused case above.
                 t.payload.set(u"azp", json::Value(u"kiv-client"));
             },
             IdTokenFault::None},
        Case{"ExpiredPastTheLeeway",
             [](Token& t, IdTokenExpectations&) { t.payload.set(u"exp", json::Value(kNow - 61)); },
             IdTokenFault::Expired},
        Case{"ExpiredWithinTheLeeway",
             [](Token& t, IdTokenExpectations&) { t.payload.set(u"exp", json::Value(kNow - 59)); },
             IdTokenFault::None},
        Case{"WrongNonce",
             [](Token& t, IdTokenExpectations&) { t.payload.set(u"nonce", json::Value(u"n-456")); },
             IdTokenFault::Nonce},
        Case{"MissingNonce", [](Token& t, IdTokenExpectations&) { t.payload.erase(u"nonce"); },
             IdTokenFault::Nonce},
        Case{"MissingSubject", [](Token& t, IdTokenExpectations&) { t.payload.erase(u"sub"); },
             IdTokenFault::Malformed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdTokenFormTest, MalformedTokensAreRefused) {
    IdTokenExpectations expected{"https://id.example", "kiv-client", "n-123", {"RS256"}, kNow, 60};
    const std::string good = Token().build();
    // Covers an empty token, two parts, four parts, and a good token whose signature holds
    // characters outside the base64url alphabet.
    for (const std::string& token :
         {std::string(), std::string("a.b"), good + ".x", good.substr(0, good.rfind('.')) + ".!!",
          std::string("bm90IGpzb24.e30.")}) {
        EXPECT_EQ(verifyIdToken(token, keys().set, expected).fault, IdTokenFault::Malformed)
            << token;
    }
}

// A key set may mix in keys for other purposes, so unusable entries are dropped and the usable
// ones kept, instead of failing the whole set.
TEST(JsonWebKeySetTest, SkipsKeysItCannotUse) {
    json::Array list{
        jwkOf(keys().rsa, "rsa-1"),
        json::Value(json::Object{{u"kty", json::Value(u"oct")}, {u"k", json::Value(u"c2VjcmV0")}}),
        json::Value(json::Object{{u"kty", json::Value(u"RSA")},
                                 {u"use", json::Value(u"enc")},
                                 {u"n", json::Value(u"AQAB")},
                                 {u"e", json::Value(u"AQAB")}})};
    // A short RSA modulus is refused as too weak.
    json::Value small = jwkOf(keys().rsa, "rsa-short");
    // Everything but the modulus stays as in the accepted key, so its length is what gets this
    // entry dropped.
    small.asObject().set(u"n", json::Value(u"AQAB"));
    list.push_back(small);
    std::string error;
    auto set = JsonWebKeySet::parse(
        json::stringify(json::Value(json::Object{{u"keys", json::Value(list)}})), error);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->keys().size(), 1u);
    EXPECT_EQ(set->keys()[0].kid, "rsa-1");
    // An array at the top level and broken JSON are different: there is no set to read, so the
    // parse itself fails.
    EXPECT_FALSE(JsonWebKeySet::parse("[]", error));
    EXPECT_FALSE(JsonWebKeySet::parse("{", error));
}

}  // namespace
}  // namespace kiv::server::test
