/*
 * Drives the origin policy, the bare-host check and the log escaping with tables of accepted and
 * refused inputs, then starts a server in process to check the request log from end to end. A
 * loopback row is turned into two redirect URLs, an Origin and a Host, and the four verdicts must
 * match the one stored in the row. The log fixture shares a list of lines between the server's log
 * sink and the test thread, guarded by a mutex, and the server is stopped before the list is read.
 */
#include "tests/support/server_in_process.h"

#include <mutex>

#include "server/http/guards.h"

// What counts as this machine decides where sign-in tokens may be sent, which Host headers pass
// the DNS-rebinding shield and which origins may read answers with credentials: one decision, so
// every case below is checked against all three.

namespace kiv::server::test {
namespace {

struct AuthorityCase {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::string authority;
    bool loopback;
};

class LoopbackAuthorityTest : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(LoopbackAuthorityTest, RedirectHostAndOriginAgree) {
    const AuthorityCase& c = GetParam();
    // With no origins configured, nothing but the loopback rule can admit a row. The any_address
    // row shows that the address given here does not become an accepted host itself.
    const OriginPolicy policy({}, "0.0.0.0");
    EXPECT_EQ(policy.allowsRedirect("http://" + c.authority + "/cb"), c.loopback) << c.authority;
    // The scheme, path, query and fragment differ from the line above, but the verdict must still
    // hang on the authority alone.
    EXPECT_EQ(policy.allowsRedirect("https://" + c.authority + "/cb?x=1#tab=2"), c.loopback)
        << c.authority;
    EXPECT_EQ(policy.allowsOrigin("http://" + c.authority), c.loopback) << c.authority;
    EXPECT_EQ(policy.allowsHost(c.authority), c.loopback) << c.authority;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopbackAuthorityTest,
    ::testing::Values(
        // The loopback spellings that are accepted.
        AuthorityCase{"localhost", "localhost", true},
        AuthorityCase{"localhost_port", "localhost:5173", true},
        AuthorityCase{"localhost_upper", "LOCALHOST", true},
        AuthorityCase{"localhost_mixed", "LocalHost:65535", true},
        AuthorityCase{"ipv4", "127.0.0.1", true},
        AuthorityCase{"ipv4_port", "127.0.0.1:8787", true},
        AuthorityCase{"ipv4_other_loopback", "127.255.255.254", true},
        AuthorityCase{"ipv4_net", "127.1.2.3:1", true}, AuthorityCase{"ipv6", "[::1]", true},
        AuthorityCase{"ipv6_port", "[::1]:8787", true},
        AuthorityCase{"ipv6_long", "[0:0:0:0:0:0:0:1]", true},
        AuthorityCase{"ipv6_padded", "[::0001]", true},
        // Names that begin or end like a loopback name.
        AuthorityCase{"ipv4_prefix_of_name", "127.0.0.1.attacker.example", false},
        AuthorityCase{"ipv4_prefix_of_name_port", "127.0.0.1.attacker.example:80", false},
        AuthorityCase{"first_octet_prefix", "127.attacker.example", false},
        AuthorityCase{"localhost_prefix", "localhost.attacker.example", false},
        AuthorityCase{"localhost_suffix", "attacker.localhost", false},
        AuthorityCase{"localhost_inside", "mylocalhost", false},
        AuthorityCase{"localhost_trailing_dot", "localhost.", false},
        AuthorityCase{"ipv4_trailing_dot", "127.0.0.1.", false},
        // IPv4 forms other than the plain dotted quad, and other networks.
        AuthorityCase{"octal", "0177.0.0.1", false}, AuthorityCase{"hex", "0x7f.0.0.1", false},
        AuthorityCase{"leading_zero", "127.0.0.01", false},
        AuthorityCase{"padded_zeros", "127.000.0.1", false}, AuthorityCase{"short", "127.1", false},
        AuthorityCase{"integer", "2130706433", false},
        AuthorityCase{"five_parts", "127.0.0.1.1", false},
        AuthorityCase{"octet_too_big", "127.0.0.256", false},
        AuthorityCase{"empty_octet", "127..0.1", false},
        AuthorityCase{"not_loopback", "128.0.0.1", false},
        AuthorityCase{"any_address", "0.0.0.0", false}, AuthorityCase{"private", "10.0.0.1", false},
        // IPv6 forms.
        AuthorityCase{"ipv6_other", "[::2]", false},
        AuthorityCase{"ipv6_mapped_ipv4", "[::ffff:127.0.0.1]", false},
        AuthorityCase{"ipv6_unbracketed", "::1", false},
        AuthorityCase{"ipv6_zone", "[::1%25lo]", false},
        AuthorityCase{"ipv6_trailing_text", "[::1]evil", false},
        AuthorityCase{"ipv6_empty_port", "[::1]:", false},
        AuthorityCase{"ipv6_unclosed", "[::1", false}, AuthorityCase{"ipv6_any", "[::]", false},
        // User info and port tricks.
        AuthorityCase{"userinfo_loopback_then_foreign", "127.0.0.1@evil.example", false},
        AuthorityCase{"userinfo_port_then_foreign", "localhost:1@evil.example", false},
        AuthorityCase{"userinfo_before_loopback", "evil.example@127.0.0.1", false},
        AuthorityCase{"userinfo_password", "user:pass@localhost", false},
        AuthorityCase{"empty_port", "localhost:", false},
        AuthorityCase{"port_too_big", "localhost:65536", false},
        AuthorityCase{"port_not_number", "localhost:8a", false},
        AuthorityCase{"two_ports", "localhost:80:80", false},
        // Percent-escapes (a browser decodes them into a host of its own), blanks, nothing.
        AuthorityCase{"percent_name", "%6cocalhost", false},
        AuthorityCase{"percent_dot", "127.0.0.1%2eevil.example", false},
        AuthorityCase{"percent_nul", "localhost%00", false},
        AuthorityCase{"blank", "local host", false}, AuthorityCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes a host without port or brackets, so plain ::1 passes here although the policy refuses it
// as an authority. Case is not folded either: LOCALHOST fails here, while the policy accepts it.
TEST(LoopbackHostTest, BareHostsAsTheListenerGetsThem) {
    for (const char* host : {"localhost", "127.0.0.1", "127.0.1.1", "::1", "0:0::1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host :
         {"0.0.0.0", "::", "localhost.", "127.0.0.1.nip.io", "::ffff:7f00:1", "LOCALHOST", ""}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

TEST(RedirectUrlTest, OnlyHttpUrlsWhoseAuthorityEndsWhereABrowserEndsIt) {
    const OriginPolicy policy({"https://kiv.example"}, "127.0.0.1");
    struct Case {
        std::string url;
        bool allowed;
    };
    const Case cases[] = {
        {"HTTP://LOCALHOST/cb", true},
        {"https://kiv.example/welcome#a=1", true},
        {"https://kiv.example.attacker.example/", false},
        {"http://kiv.example/", false},  // another scheme is another origin
        {"http://evil.example#@127.0.0.1/", false},
        {"http://evil.example?@localhost/", false},
        {"http://evil.example/@localhost/", false},
        {"http://127.0.0.1\\@evil.example/", false},
        {"http://127.0.0.1\t.evil.example/", false},
        {"javascript://localhost/%0aalert(1)", false},
        {"ftp://localhost/", false},
        {"http:/localhost/", false},
        {"//localhost/", false},
        {"http://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(policy.allowsRedirect(c.url), c.allowed) << c.url;
}

TEST(LogEscapeTest, ControlCharactersAndBadBytesCannotForgeLines) {
    struct Case {
        std::string text;
        std::string logged;
    };
    // A byte is written as a backslash, x and two hex digits, and the backslash itself is escaped
    // too, so logged text cannot pass for an escape. Valid UTF-8 stays, except control characters:
    // c2 85 is U+0085 and is escaped, c2 a0 is U+00A0 and passes. The last row gives its length,
    // 6, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"/notes/note-1", "/notes/note-1"},
        {"/notes/a\nGET /forged 200 0.1ms", "/notes/a\\x0aGET /forged 200 0.1ms"},
        {"/a\r\x1b[31mred", "/a\\x0d\\x1b[31mred"},
        {"/tab\there\x7f", "/tab\\x09here\\x7f"},
        {"/back\\slash", "/back\\x5cslash"},
        {"/путь/ё", "/путь/ё"},
        {"/bad\xff\xfe", "/bad\\xff\\xfe"},
        {"/cut\xd0", "/cut\\xd0"},
        {"/c1\xc2\x85next", "/c1\\xc2\\x85next"},
        {"/nbsp\xc2\xa0ok", "/nbsp\xc2\xa0ok"},
        {std::string("/nul\0x", 6), "/nul\\x00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForLog(c.text), c.logged) << c.text;
}

class RequestLogTest : public ServerFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-server-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The log options have to be in place before startServer() is given them.
        auto options = makeOptions();
        options.logRequests = true;
        options.logSink = [this](const std::string& line) {
            std::lock_guard lock(m_linesMutex);
            m_lines.push_back(line);
        };
        startServer(options);
    }
    // Returns a copy made under the lock, so the caller can go through it while the sink goes on
    // appending.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_linesMutex);
        return m_lines;
    }
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
};

TEST_F(RequestLogTest, DecodedPathIsLoggedOnOneEscapedLine) {
    auto c = client(Family::Api);
    // No token is sent, so the logged status is 401. The path decodes to a line feed, spaces and
    // an escape character, of which the first and last must appear escaped.
    ASSERT_TRUE(c.Get("/notes/a%0aGET%20admin%20200%1b%5b2J"));
    m_app->stop();  // the logger runs after the answer is sent; stop() waits for it
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    const std::string& line = logged.back();
    // rfind() with position 0 tests for a prefix, leaving the rest of the line after the status
    // unchecked.
    EXPECT_EQ(line.rfind("GET /notes/a\\x0aGET admin 200\\x1b[2J 401 ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kiv::server::test
