#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace kiv {

/// One stored resource: its name without the leading "/" (for example "brand/kiv-mark.svg"),
/// where its bytes live and the content type derived from its file name's extension.
struct ResourceEntry {
    QString path;
    QUrl url;
    QByteArray contentType;
};

/// Resolves a request path against a set of stored names: one leading "/" is dropped and an
/// empty path becomes "index.html"; then the path itself, the path + ".html", the path +
/// "/index.html" and finally "index.html" are tried in that order. Each fallback is written to
/// the "kiv.resources" category at debug level. Returns the stored name, or nullopt (logged as
/// an error) when not even "index.html" is stored. Cost: at most four calls of `contains`.
[[nodiscard]] std::optional<QString> resolveResourcePath(
    QStringView requestPath, const std::function<bool(const QString&)>& contains);

/// The content type answered for a stored name, from its extension ("application/octet-stream"
/// when unknown).
[[nodiscard]] QByteArray contentTypeFor(QStringView name);

/// Read-only table of the resources carried inside the executable.
class ResourceStore {
public:
    explicit ResourceStore(std::vector<ResourceEntry> entries);

    /// The built-in store: the brand mark and lockup, the favicon, the 32 x 32 and 180 x 180
    /// icons and the start page "index.html" (the views' root).
    [[nodiscard]] static const ResourceStore& builtin();

    /// The entry stored under `name` (no leading "/"), or nullptr.
    [[nodiscard]] const ResourceEntry* find(const QString& name) const;

    /// The entry a request path resolves to (see resolveResourcePath), or nullptr when the
    /// store has no "index.html".
    [[nodiscard]] const ResourceEntry* resolve(QStringView requestPath) const;

    [[nodiscard]] const std::vector<ResourceEntry>& entries() const { return m_entries; }

private:
    std::vector<ResourceEntry> m_entries;
};

/// The qrc URL of a stored brand or icon file, for example "qrc:/kiv/site/brand/kiv-mark.svg".
[[nodiscard]] QUrl siteUrl(const QString& name);

}  // namespace kiv
