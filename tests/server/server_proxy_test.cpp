/*
 * Sends hand-written HTTP over raw connections to a running server, because the cases need
 * framing, headers and source addresses that an ordinary client would not produce. The first part
 * hides a second request behind the first and checks that it gets no answer. The second asks the
 * provider list and the local sign-in the same question and expects them to agree. The last part
 * checks how the client's address is worked out from forwarding headers, first on ProxyTrust alone
 * and then through the request limits, where the status 429 shows whose budget was charged.
 */
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/raw_connection.h"
#include "tests/support/server_in_process.h"

// kiv-server as a reverse proxy reaches it: every request gets exactly one answer on a kept-alive
// connection, the local sign-in answers only programs of this machine talking to it directly,
// and behind a trusted proxy the limits count each client.

namespace kiv::server::test {
namespace {

// A complete request of 42 bytes, blank line included, so a server that took these bytes for a new
// request would have all it needs to answer it.
const std::string kSmuggled = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The head must end with a line break but not with the blank line, which is added here after the
// length. With kSmuggled as the body the header reads "Content-Length: 42".
std::string withBody(std::string head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The chunks are passed on as they are, sizes and final zero chunk included, so a case can also
// send broken framing.
std::string chunked(const std::string& head, const std::string& chunks) {
    return head + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
}

struct FramingCase {
    const char* name;
    std::string request;  ///< the whole first request, body included
    int status;           ///< its one answer
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

class OneAnswerTest : public ServerFixture, public ::testing::WithParamInterface<FramingCase> {
protected:
    // Small enough that the long bodies below exceed it: 70042 bytes in one case and 131072 in
    // another.
    void configure(ServerOptions& o) override { o.maxBodyBytes = 1024; }
};

// After the first answer the connection either closes (saying so) or serves the next request
// from its own first byte: a request smuggled in a body the server left unread never gets an
// answer of its own.
TEST_P(OneAnswerTest, NoBodyByteIsReadAsANextRequest) {
    const FramingCase& k = GetParam();
    RawConnection conn(m_app->port(Family::Api));
    ASSERT_TRUE(conn.connected);
    ASSERT_TRUE(conn.send(k.request));
    const auto first = conn.readAnswer();
    ASSERT_TRUE(first) << "no answer; read: " << conn.pending();
    EXPECT_EQ(first->status, k.status) << first->head << first->body;
    // An answer that announces the end must be followed by the actual close with nothing left to
    // read. Further bytes would be an answer to the hidden request.
    if (first->closes()) {
        EXPECT_TRUE(conn.closedByServer());
        EXPECT_EQ(conn.pending(), "") << "a second answer followed";
        return;
    }
    // On a connection that stays open, a request without a token follows, and its answer must be
    // 401. If the hidden request had been answered, that answer would be read first in its place.
    ASSERT_TRUE(conn.send("GET /notes HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto second = conn.readAnswer();
    ASSERT_TRUE(second) << "the connection went on but did not answer; read: " << conn.pending();
    EXPECT_EQ(second->status, 401)
        << "answer of a smuggled request: " << second->head << second->body;
}

// These heads stop before the blank line, since withBody and chunked add their own framing header
// and then close the head.
const std::string kPreflight =
    "OPTIONS /notes HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://kiv.example\r\n"
    "Access-Control-Request-Method: PUT\r\n";
const std::string kPost = "POST /auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\n";
const std::string kPut = "PUT /notes/n1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Each status belongs to the first request alone. A preflight is answered 204 even when its body
// is far over the limit. Chunk sizes are hexadecimal, so "20000" announces 131072 bytes, the same
// as 0x20000 in the filler. In chunked_preflight and chunked_whole the chunked body ends properly,
// and the hidden request comes right after the final zero chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneAnswerTest,
    ::testing::Values(
        FramingCase{"preflight_with_body", withBody(kPreflight, kSmuggled), 204},
        FramingCase{"preflight_with_long_body",
                    withBody(kPreflight, std::string(70000, ' ') + kSmuggled), 204},
        FramingCase{"wrong_host_with_body",
                    withBody("GET /healthz HTTP/1.1\r\nHost: evil.example\r\n", kSmuggled), 403},
        FramingCase{"get_with_body",
                    withBody("GET /notes HTTP/1.1\r\nHost: 127.0.0.1\r\n", kSmuggled), 401},
        FramingCase{"bad_utf8_path_with_body",
                    withBody("GET /notes/%ff HTTP/1.1\r\nHost: 127.0.0.1\r\n", kSmuggled), 400},
        FramingCase{"headers_too_large_with_body",
                    withBody("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: " +
                                 std::string(6000, 'a') + "\r\nX-B: " + std::string(6000, 'b') +
                                 "\r\nX-C: " + std::string(6000, 'c') + "\r\n",
                             kSmuggled),
                    431},
        FramingCase{"many_small_headers",
                    [] {
                        // There is no length header here, so the hidden request follows the blank
                        // line directly. The 5000 short headers add up to about 54 kB, though none
                        // of them is long by itself.
                        std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                        for (int i = 0; i < 5000; ++i) head += "X-" + std::to_string(i) + ": a\r\n";
                        return head + "\r\n" + kSmuggled;
                    }(),
                    431},
        FramingCase{"chunked_preflight", chunked(kPreflight, "0\r\n\r\n" + kSmuggled), 204},
        FramingCase{"chunked_malformed_size", chunked(kPost, "zz\r\n" + kSmuggled), 400},
        // Past the bytes one request may send (body limit, headers and framing).
        FramingCase{
            "chunked_over_limit",
            chunked(kPut, "20000\r\n" + std::string(0x20000, 'x') + "\r\n0\r\n\r\n" + kSmuggled),
            400},
        FramingCase{"chunked_whole", chunked(kPut, "2\r\n{}\r\n0\r\n\r\n" + kSmuggled), 401}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The local sign-in.

struct LocalCase {
    const char* name;
    bool turnedOn;
    // Each header needs its own line break at the end, because the text is pasted in just before
    // the blank line.
    std::string headers;  ///< beyond Host
    std::string host;
    bool offered;
};

void PrintTo(const LocalCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalSignInTest : public ServerFixture, public ::testing::WithParamInterface<LocalCase> {
protected:
    // The switch is taken from the case, so the server under test is set up for that case alone.
    void configure(ServerOptions& o) override { o.localSignIn = GetParam().turnedOn; }
};

TEST_P(LocalSignInTest, OnlyAProgramOfThisMachineTalkingDirectlyGetsTokens) {
    const LocalCase& k = GetParam();
    // Opens a new connection for each question. When no answer comes, an empty one stands in for
    // it, so the checks below fail with a message instead of reading a missing value.
    const auto ask = [&](const std::string& target) {
        RawConnection conn(m_app->port(Family::Auth));
        conn.send("GET " + target + " HTTP/1.1\r\nHost: " + k.host + "\r\n" + k.headers + "\r\n");
        return conn.readAnswer().value_or(RawAnswer{});
    };
    const RawAnswer providers = ask("/auth/providers");
    EXPECT_EQ(providers.status, 200);
    EXPECT_EQ(providers.body.find("\"local\"") != std::string::npos, k.offered) << providers.body;
    const RawAnswer start = ask("/auth/local/start?redirect=https%3A%2F%2Fkiv.example%2Fcb");
    // When not offered, the start address answers 404, as if there were no such provider, which
    // matches its absence from the list.
    EXPECT_EQ(start.status, k.offered ? 302 : 404) << start.head;
    EXPECT_EQ(start.head.find("access_token") != std::string::npos, k.offered);
}

// The forwarding headers count by being there, not by what they say: X-Real-IP is refused even
// with the loopback address as its value. A foreign Host is enough for a refusal too, though the
// connection itself comes from this machine.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalSignInTest,
    ::testing::Values(
        LocalCase{"direct", true, "", "127.0.0.1", true},
        LocalCase{"direct_localhost", true, "", "localhost:8788", true},
        LocalCase{"not_turned_on", false, "", "127.0.0.1", false},
        LocalCase{"proxied_host", true, "", "kiv.example", false},
        LocalCase{"x_forwarded_for", true, "X-Forwarded-For: 203.0.113.9\r\n", "127.0.0.1", false},
        LocalCase{"forwarded", true, "Forwarded: for=203.0.113.9\r\n", "127.0.0.1", false},
        LocalCase{"x_forwarded_host", true, "X-Forwarded-Host: kiv.example\r\n", "127.0.0.1",
                  false},
        LocalCase{"x_real_ip", true, "X-Real-IP: 127.0.0.1\r\n", "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Trusted proxies.

TEST(ProxyTrustTest, TheClientIsTheLastAddressNoTrustedProxyWrote) {
    // Entries may be single addresses or ranges, for IPv4 as well as IPv6.
    const ProxyTrust trust({"127.0.0.1", "10.0.0.0/8", "fd00::/8"});
    struct Case {
        const char* peer;
        // One element for each header line; a line may itself hold several addresses separated by
        // commas.
        std::vector<std::string> xff;
        std::vector<std::string> forwarded;
        const char* client;
    };
    const Case cases[] = {
        {"127.0.0.1", {"203.0.113.9"}, {}, "203.0.113.9"},
        {"127.0.0.1", {"198.51.100.1, 203.0.113.9, 10.1.2.3"}, {}, "203.0.113.9"},
        {"127.0.0.1", {"198.51.100.1", "203.0.113.9"}, {}, "203.0.113.9"},
        {"127.0.0.1", {"10.0.0.5, 10.0.0.6"}, {}, "10.0.0.5"},
        {"127.0.0.1", {"unknown, 10.0.0.6"}, {}, "10.0.0.6"},
        {"127.0.0.1",
         {},
         {R"(for=192.0.2.60;proto=https, for="[2001:db8::1]:4711")"},
         "2001:db8::1"},
        {"127.0.0.1", {}, {"for=192.0.2.60:8080"}, "192.0.2.60"},
        {"127.0.0.1", {}, {}, "127.0.0.1"},
        {"::ffff:10.9.9.9", {"203.0.113.9"}, {}, "203.0.113.9"},
        {"fd00::1", {"2001:db8::7"}, {}, "2001:db8::7"},
        {"127.0.0.2", {"203.0.113.9"}, {}, "127.0.0.2"},  // not a trusted proxy
        {"11.0.0.1", {"203.0.113.9"}, {}, "11.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trust.clientAddress(c.peer, c.xff, c.forwarded), c.client) << c.peer;
    // A bad entry throws rather than being ignored. The prefix may not exceed 32 bits for IPv4 or
    // 128 for IPv6, may not be missing after the slash and must be a number; host names are not
    // accepted.
    for (const char* bad : {"10.0.0.0/33", "::/129", "example.org", "10.0.0.0/", "1.2.3.4/x"})
        EXPECT_THROW(ProxyTrust({bad}), std::invalid_argument) << bad;
}

class TrustedProxyTest : public ServerFixture {
protected:
    void configure(ServerOptions& o) override {
        o.trustedProxies = {"127.0.0.1"};
        // Two requests pass in a minute and the third gets 429, which keeps the tests short.
        o.authRequestsPerMinute = 2;
    }
    RawAnswer refreshAs(const char* source, const std::string& forwardedFor,
                        const std::string& token = "nope") {
        RawConnection conn(m_app->port(Family::Auth), source);
        const std::string forwarding =
            forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n";
        conn.send(
            withBody("POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Type: application/json\r\n" +
                         forwarding,
                     R"({"refreshToken":")" + token + R"("})"));
        return conn.readAnswer().value_or(RawAnswer{});
    }
    int refresh(const char* source, const std::string& forwardedFor) {
        return refreshAs(source, forwardedFor).status;
    }
};

// An unknown token gives 401 while there is budget left, so the change to 429 marks the point
// where the count ran out.
TEST_F(TrustedProxyTest, LimitsCountEachClientBehindTheProxy) {
    EXPECT_EQ(refresh("127.0.0.1", "203.0.113.1"), 401);
    EXPECT_EQ(refresh("127.0.0.1", "203.0.113.1"), 401);
    EXPECT_EQ(refresh("127.0.0.1", "203.0.113.1"), 429);
    EXPECT_EQ(refresh("127.0.0.1", "203.0.113.2"), 401) << "another client keeps its own count";
    // From a peer that is not a trusted proxy the header is the client's own claim: ignored.
    EXPECT_EQ(refresh("127.0.0.2", "203.0.113.3"), 401);
    EXPECT_EQ(refresh("127.0.0.2", "203.0.113.4"), 401);
    EXPECT_EQ(refresh("127.0.0.2", "203.0.113.5"), 429);
}

TEST_F(TrustedProxyTest, RenewalsCountPerTokenFamilyNotPerAddress) {
    Session s = signIn();
    // Someone behind the same address as everyone (an untrusted proxy) fills its budget with
    // tokens that do not exist...
    while (refresh("127.0.0.2", "") != 429) {
    }
    // ...and a person there still renews: their family has its own budget.
    std::string token = s.refreshToken;
    // Each renewal answers with the next refresh token, which has to be used from then on. Both
    // succeed although the address has run out of budget, and the third, made with a fresh token,
    // is stopped by the count of the family.
    for (int i = 0; i < 2; ++i) {
        const RawAnswer renewed = refreshAs("127.0.0.2", "", token);
        ASSERT_EQ(renewed.status, 200) << renewed.body;
        token = str(json::parse(renewed.body), u"refreshToken");
    }
    EXPECT_EQ(refreshAs("127.0.0.2", "", token).status, 429) << "a family has a budget too";
}

}  // namespace
}  // namespace kiv::server::test
