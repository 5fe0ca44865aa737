/*
 * Maps request paths to entries in a table of embedded resources; the bytes themselves are not
 * read here. resolve() passes find() as the lookup to resolveResourcePath, which works on names
 * alone, and then fetches the entry for the name that was chosen. The built-in table is filled
 * once, by walking the site folder of the Qt resource system and adding the start page under the
 * name "index.html".
 */
#include "resources/resource_store.h"

#include <QDirIterator>
#include <QLoggingCategory>

#include <algorithm>

// Debug output stays off unless the category is enabled explicitly.
Q_LOGGING_CATEGORY(lcResources, "kiv.resources", QtInfoMsg)

namespace kiv {
namespace {

constexpr auto kIndex = QStringView(u"index.html");
constexpr auto kSiteRoot = QStringView(u":/kiv/site");
// The start page of the desktop build is the root of the QML views.
constexpr auto kStartPage = QStringView(u"qrc:/Kiv/Views/AppRoot.qml");

}  // namespace

// With "docs/index.html" and "index.html" stored, "/docs" misses as "docs" and "docs.html" and
// then matches "docs/index.html". "/nope" misses three times and ends at "index.html", so an
// unknown path gets the start page, not a failure.
std::optional<QString> resolveResourcePath(QStringView requestPath,
                                           const std::function<bool(const QString&)>& contains) {
    QString path =
        requestPath.startsWith(u'/') ? requestPath.mid(1).toString() : requestPath.toString();
    if (path.isEmpty()) path = kIndex.toString();
    if (contains(path)) return path;

    const QString asHtml = path + QStringLiteral(".html");
    qCDebug(lcResources) << "resource" << path << "not found, trying" << asHtml;
    if (contains(asHtml)) return asHtml;

    const QString asFolder = path + QStringLiteral("/index.html");
    qCDebug(lcResources) << "resource" << asHtml << "not found, trying" << asFolder;
    if (contains(asFolder)) return asFolder;

    qCDebug(lcResources) << "resource" << asFolder << "not found, answering" << kIndex;
    if (contains(kIndex.toString())) return kIndex.toString();

    qCCritical(lcResources) << "asset not found:" << requestPath << "(the store has no index.html)";
    return std::nullopt;
}

QByteArray contentTypeFor(QStringView name) {
    struct Kind {
        QStringView extension;
        const char* type;
    };
    static constexpr Kind kinds[] = {
        {u".html", "text/html"},    {u".js", "text/javascript"},    {u".css", "text/css"},
        {u".svg", "image/svg+xml"}, {u".png", "image/png"},         {u".ico", "image/x-icon"},
        {u".qml", "text/x-qml"},    {u".json", "application/json"}, {u".woff2", "font/woff2"},
    };
    for (const Kind& kind : kinds) {
        // The dot is part of the match and case is ignored, so "LOGO.PNG" is image/png while a
        // file named just "png" falls through to the default.
        if (name.endsWith(kind.extension, Qt::CaseInsensitive)) return kind.type;
    }
    return "application/octet-stream";
}

ResourceStore::ResourceStore(std::vector<ResourceEntry> entries) : m_entries(std::move(entries)) {}

const ResourceStore& ResourceStore::builtin() {
    // A function-local static is built on the first call and only once, even when several threads
    // arrive together. Later calls return the same table without walking the folder again.
    static const ResourceStore store = [] {
        std::vector<ResourceEntry> entries;
        QDirIterator it(kSiteRoot.toString(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Drops the root and the slash after it: ":/kiv/site" has 10 characters, so
            // ":/kiv/site/brand/kiv-mark.svg" is cut at 11 and leaves "brand/kiv-mark.svg", the
            // form that find() compares against.
            const QString name = file.mid(kSiteRoot.size() + 1);
            entries.push_back({name, siteUrl(name), contentTypeFor(name)});
        }
        // The start page is the views' root; it answers with the content type of the page itself.
        entries.push_back({kIndex.toString(), QUrl(kStartPage.toString()), contentTypeFor(kIndex)});
        // QDirIterator promises no order, so sorting gives entries() a predictable one. find()
        // scans from the front and does not depend on it.
        std::sort(entries.begin(), entries.end(),
                  [](const ResourceEntry& a, const ResourceEntry& b) { return a.path < b.path; });
        return ResourceStore(std::move(entries));
    }();
    return store;
}

const ResourceEntry* ResourceStore::find(const QString& name) const {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const ResourceEntry& e) { return e.path == name; });
    // The pointer leads into m_entries, so it must not be used after the store is gone.
    return it == m_entries.end() ? nullptr : &*it;
}

const ResourceEntry* ResourceStore::resolve(QStringView requestPath) const {
    const auto name =
        resolveResourcePath(requestPath, [this](const QString& n) { return find(n) != nullptr; });
    return name ? find(*name) : nullptr;
}

QUrl siteUrl(const QString& name) {
    return QUrl(QStringLiteral("qrc:/kiv/site/") + name);
}

}  // namespace kiv
