/*
 * Keeps a history of addresses and derives the view and the note id from the current one. The
 * setters parse that address into a QUrl, change one part and hand the text to write(), which
 * ignores an equal address, updates the entries and emits the signals. Equality is tested on text,
 * so addresses go through unparse() first to share one spelling. m_view is a copy that readView()
 * refreshes after the current entry changes.
 */
#include "views/services/view_context.h"

#include <QUrlQuery>

namespace kiv::views {
namespace {

QUrl parse(const QString& address) {
    // The fixed scheme and host let QUrl split a bare path into path, query and fragment;
    // unparse() leaves them out again.
    return QUrl(QStringLiteral("kiv://app") + address);
}

QString unparse(const QUrl& url) {
    QString out = url.path(QUrl::FullyEncoded);
    if (out.isEmpty()) out = QStringLiteral("/");
    if (url.hasQuery()) out += '?' + url.query(QUrl::FullyEncoded);
    if (url.hasFragment()) out += '#' + url.fragment(QUrl::FullyEncoded);
    return out;
}

}  // namespace

namespace {
QString normalise(const QString& address) {
    QString start = address.trimmed();
    if (!start.startsWith('/')) start.prepend('/');
    return unparse(parse(start));
}
}  // namespace

ViewContext::ViewContext(const QString& startAddress, QObject* parent) : QObject(parent) {
    m_entries.push_back(normalise(startAddress));
    readView();
}

void ViewContext::begin(const QString& startAddress) {
    if (m_entries.size() != 1 || startAddress.trimmed().isEmpty()) return;
    const QString start = normalise(startAddress);
    if (start == m_entries[0]) return;
    // An address given at start on the same path is more precise (it may name the open note).
    const QUrl url = parse(start);
    // With "/?noteId=a" as the entry, a start of "/" is ignored and keeps the note, while
    // "/?noteId=b" replaces it.
    if (!url.hasQuery() && !url.hasFragment() && url.path() == parse(m_entries[0]).path()) return;
    m_entries[0] = start;
    Q_EMIT addressChanged();
    readView();
}

QString ViewContext::viewOfPath(const QString& path) {
    // Trailing slashes do not count: "/statistics/" is still "stats".
    QString p = path;
    while (p.endsWith('/')) p.chop(1);
    if (p.isEmpty()) p = QStringLiteral("/");
    return p == QLatin1String("/statistics") ? QStringLiteral("stats") : QStringLiteral("editor");
}

QString ViewContext::noteId() const {
    return QUrlQuery(parse(address()))
        .queryItemValue(QStringLiteral("noteId"), QUrl::FullyDecoded)
        .trimmed();
}

void ViewContext::readView() {
    const QString next = viewOfPath(parse(address()).path());
    if (next == m_view) return;
    m_view = next;
    Q_EMIT viewChanged();
}

void ViewContext::write(const QString& address, bool push) {
    if (address == this->address()) return;
    if (push) {
        // A push drops the entries ahead: at index 0 of three, two are cut and the new one gets
        // index 1.
        m_entries.resize(m_index + 1);
        m_entries.push_back(address);
        ++m_index;
    } else {
        m_entries[m_index] = address;
    }
    Q_EMIT addressChanged();
    readView();
}

void ViewContext::setView(const QString& view) {
    QUrl url = parse(address());
    url.setPath(view == QLatin1String("stats") ? QStringLiteral("/statistics")
                                               : QStringLiteral("/"));
    write(unparse(url), true);
}

void ViewContext::setNoteId(const QString& noteId, bool push) {
    QUrl url = parse(address());
    QUrlQuery query(url);
    // Removing first leaves a single noteId even if the address carried several.
    query.removeAllQueryItems(QStringLiteral("noteId"));
    if (!noteId.trimmed().isEmpty()) query.addQueryItem(QStringLiteral("noteId"), noteId.trimmed());
    url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    if (query.isEmpty()) url.setQuery(QString());
    write(unparse(url), push);
}

void ViewContext::back() {
    if (!canGoBack()) return;
    --m_index;
    Q_EMIT addressChanged();
    readView();
    Q_EMIT historyNavigated();
}

void ViewContext::forward() {
    if (!canGoForward()) return;
    ++m_index;
    Q_EMIT addressChanged();
    readView();
    Q_EMIT historyNavigated();
}

}  // namespace kiv::views
