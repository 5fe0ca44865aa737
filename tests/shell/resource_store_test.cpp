/*
 * Checks how a request path becomes a stored name and what the built-in store returns for it. The
 * table-driven cases give resolveResourcePath a predicate over a small set of names, so the
 * fallback order is tested without real files. The other tests share ResourceStore::builtin():
 * they look entries up by exact name, then by request path, and finally read the bytes behind them
 * through Qt's resource system.
 */
#include "resources/resource_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

namespace kiv {
namespace {

struct LookupCase {
    const char* request;
    std::vector<QString> stored;
    // nullopt means that nothing matched, not even index.html, as for /statistics when only
    // favicon.svg is stored.
    std::optional<QString> expected;
};

// GoogleTest prints a failing parameter through this overload; the quotes keep the empty request
// visible.
std::ostream& operator<<(std::ostream& os, const LookupCase& c) {
    return os << '"' << c.request << '"';
}

class ResolveResourcePathTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ResolveResourcePathTest, FollowsTheFallbackOrder) {
    const LookupCase& c = GetParam();
    const QSet<QString> stored(c.stored.begin(), c.stored.end());
    const auto result = resolveResourcePath(
        QString::fromUtf8(c.request), [&](const QString& name) { return stored.contains(name); });
    EXPECT_EQ(result, c.expected);
}

const std::vector<QString> kSite = {"index.html", "brand/kiv-mark.svg", "favicon.svg"};

// The rows fix the order: the exact name, then the name with .html, then index.html inside a
// directory of that name, then the root index.html. So /about gives about.html even when
// about/index.html is stored too.
INSTANTIATE_TEST_SUITE_P(
    Lookup, ResolveResourcePathTest,
    ::testing::Values(LookupCase{"/", kSite, "index.html"}, LookupCase{"", kSite, "index.html"},
                      LookupCase{"/statistics", kSite, "index.html"},
                      LookupCase{"/brand/", kSite, "index.html"},
                      LookupCase{"/brand/kiv-mark.svg", kSite, "brand/kiv-mark.svg"},
                      LookupCase{"favicon.svg", kSite, "favicon.svg"},
                      // Only one leading slash is dropped.
                      LookupCase{"//favicon.svg", kSite, "index.html"},
                      LookupCase{
                          "/about", {"index.html", "about.html", "about/index.html"}, "about.html"},
                      LookupCase{"/about", {"index.html", "about", "about.html"}, "about"},
                      LookupCase{"/docs", {"index.html", "docs/index.html"}, "docs/index.html"},
                      LookupCase{"/statistics", {"favicon.svg"}, std::nullopt},
                      LookupCase{"/", {}, std::nullopt}));

TEST(ResourceStoreTest, BuiltinStoreHoldsTheBrandAndIconFiles) {
    const ResourceStore& store = ResourceStore::builtin();
    struct Expected {
        const char* name;
        const char* type;
    };
    for (const Expected& e :
         {Expected{"index.html", "text/html"}, Expected{"brand/kiv-mark.svg", "image/svg+xml"},
          Expected{"brand/kiv-lockup.svg", "image/svg+xml"},
          Expected{"favicon.svg", "image/svg+xml"}, Expected{"favicon-32.png", "image/png"},
          Expected{"apple-touch-icon.png", "image/png"}}) {
        const ResourceEntry* entry = store.find(QString::fromUtf8(e.name));
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->contentType, QByteArray(e.type)) << e.name;
    }
    // The six names above were all found, so this count rules out further entries; a new resource
    // has to be added here as well.
    EXPECT_EQ(store.entries().size(), 6u);
}

TEST(ResourceStoreTest, EveryNavigationPathOpensTheStartPage) {
    const ResourceStore& store = ResourceStore::builtin();
    for (const char* path : {"/", "/statistics", "/statistics/", "/brand/"}) {
        const ResourceEntry* entry = store.resolve(QString::fromUtf8(path));
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_EQ(entry->path, QStringLiteral("index.html")) << path;
        // The index.html entry points at the QML root view, although its content type is
        // text/html.
        EXPECT_EQ(entry->url, QUrl(QStringLiteral("qrc:/Kiv/Views/AppRoot.qml"))) << path;
    }
}

TEST(ResourceStoreTest, StoredFilesAreReadable) {
    const ResourceStore& store = ResourceStore::builtin();
    const ResourceEntry* mark = store.resolve(u"/brand/kiv-mark.svg");
    ASSERT_NE(mark, nullptr);
    // QFile wants ":/..." for a resource while the URL reads "qrc:/...", so the colon is put
    // before the bare path.
    QFile file(QLatin1Char(':') + mark->url.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("viewBox=\"0 0 64 64\""));

    QFile icon(QStringLiteral(":/kiv/site/apple-touch-icon.png"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    // The hex escape ends at P, which is no hex digit, so this compares the byte 0x89 followed by
    // "PNG".
    EXPECT_TRUE(icon.readAll().startsWith("\x89PNG"));
}

}  // namespace
}  // namespace kiv
