/*
 * Checks how service addresses are joined from an Environment and a path, how text is escaped for
 * paths and queries, and how the runtime gets its name. The address cases form one table: a row
 * pairs a builder with an Environment and the exact string expected back. Across the rows a
 * non-blank setting supplies the base, a non-loopback page supplies its origin plus a service
 * prefix, and otherwise a loopback port is used.
 */
#include "service/core/environment.h"

#include <gtest/gtest.h>

namespace kiv::service {
namespace {

struct UrlCase {
    const char* name;
    Environment env;
    // A plain function pointer, so builders with this signature can share one test body.
    QString (*builder)(const QString&, const Environment&);
    QString path;
    QString expected;
};

// Leaves the base settings at their defaults, so the page alone decides the result.
Environment withPage(const char* page) {
    Environment env;
    env.page = QUrl(QString::fromLatin1(page));
    return env;
}

Environment production() {
    Environment env;
    env.apiBaseUrl = QStringLiteral("https://kiv.example/api");
    env.authBaseUrl = QStringLiteral("  https://kiv.example/  ");
    env.aiBaseUrl = QStringLiteral("https://kiv.example//");
    env.statsBaseUrl = QStringLiteral("https://kiv.example/stats");
    env.notificationsBaseUrl = QStringLiteral("https://kiv.example/notifications");
    return env;
}

// The page is set as well, so a blank setting must fall through to the page's origin and not to
// the loopback port.
Environment blanks() {
    Environment env = withPage("https://app.example/x");
    env.apiBaseUrl = QStringLiteral("   ");
    return env;
}

class UrlBuilders : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlBuilders, BuildBasePrefixAndPath) {
    const UrlCase& c = GetParam();
    // The row's name is printed on failure because the generated test names carry just an index.
    EXPECT_EQ(c.builder(c.path, c.env), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Environment, UrlBuilders,
    ::testing::Values(
        UrlCase{"no page uses the loopback API port", Environment{}, apiUrl, "/notes",
                "http://127.0.0.1:8787/notes"},
        UrlCase{"empty path gives one slash", Environment{}, apiUrl, "", "http://127.0.0.1:8787/"},
        UrlCase{"missing slash is added", Environment{}, authUrl, "auth/me",
                "http://127.0.0.1:8788/auth/me"},
        UrlCase{"ai port", Environment{}, aiUrl, "/ai/analyze", "http://127.0.0.1:8789/ai/analyze"},
        UrlCase{"local fallback takes no prefix", Environment{}, statsUrl, "/statistics",
                "http://127.0.0.1:8793/statistics"},
        UrlCase{"loopback page uses local ports", withPage("http://localhost:5173/app"),
                notificationsUrl, "/stream", "http://127.0.0.1:8794/stream"},
        UrlCase{"other page uses its origin", withPage("https://app.example:8443/notes?x=1#y"),
                apiUrl, "/notes", "https://app.example:8443/notes"},
        UrlCase{"origin gets the notifications prefix", withPage("https://app.example/"),
                notificationsUrl, "/notifications",
                "https://app.example/notifications/notifications"},
        UrlCase{"origin gets the stats prefix", withPage("https://app.example/"), statsUrl, "/s",
                "https://app.example/stats/s"},
        UrlCase{"production setting used once", production(), notificationsUrl, "/notifications",
                "https://kiv.example/notifications/notifications"},
        UrlCase{"setting is trimmed", production(), authUrl, "/auth/me",
                "https://kiv.example/auth/me"},
        UrlCase{"double trailing slash dropped", production(), aiUrl, "/ai",
                "https://kiv.example/ai"},
        UrlCase{"blank setting counts as empty", blanks(), apiUrl, "/n", "https://app.example/n"}));

TEST(Encoding, PathSegmentKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(encodePathSegment(QStringLiteral("note-1a_b.c!~*'()")), "note-1a_b.c!~*'()");
    EXPECT_EQ(encodePathSegment(QStringLiteral("a b/c?d#e&f+g%")), "a%20b%2Fc%3Fd%23e%26f%2Bg%25");
    // Escaping works on UTF-8 bytes, so one Cyrillic letter becomes two escapes.
    EXPECT_EQ(encodePathSegment(QStringLiteral("ё")), "%D1%91");
}

TEST(Encoding, FormQueryInGivenOrderWithPlusForSpace) {
    // No pairs means no lone question mark, so the result can be appended to an address as it is.
    EXPECT_EQ(queryString({}), "");
    // Differs from path segments: a space becomes "+", and "~" is escaped.
    EXPECT_EQ(queryString({{"limit", "10"}, {"search", "a b&c=d~ё*"}}),
              "?limit=10&search=a+b%26c%3Dd%7E%D1%91*");
    const auto decoded = formDecode(QStringLiteral("a=x+y&b=%D1%91&c"));
    // Stops the test here on a wrong size, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(decoded.size(), 3);
    EXPECT_EQ(decoded[0].second, "x y");
    EXPECT_EQ(decoded[1].second, "ё");
    // A name without "=" still yields a pair.
    EXPECT_EQ(decoded[2].first, "c");
}

TEST(Environment, RuntimeFollowsTheShellBridge) {
    EXPECT_EQ(runtimeName(detectRuntime(true)), "desktop");
    EXPECT_EQ(runtimeName(detectRuntime(false)), "browser");
}

}  // namespace
}  // namespace kiv::service
