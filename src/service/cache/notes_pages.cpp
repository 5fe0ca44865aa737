/*
 * Edits cached list data without touching the cache: each function takes the whole page object and
 * returns a changed copy for the caller to store. The upsert flattens all pages into one list,
 * sorts it, and deals it back out by the remembered page sizes. Removal and mood change share one
 * walker that keeps every note on its page and lets a callback keep, change or drop it.
 */
#include "service/cache/notes_pages.h"

#include <algorithm>
#include <vector>

namespace kiv::service {

QJsonObject upsertNoteInPages(const QJsonObject& data, const QJsonObject& summary) {
    const QJsonArray pages = data.value(QStringLiteral("pages")).toArray();
    if (pages.isEmpty()) return data;
    const QString id = summary.value(QStringLiteral("id")).toString();
    std::vector<QJsonObject> all;
    std::vector<qsizetype> sizes;
    for (const QJsonValue page : pages) {
        const QJsonArray notes = page.toObject().value(QStringLiteral("notes")).toArray();
        sizes.push_back(notes.size());
        for (const QJsonValue n : notes) all.push_back(n.toObject());
    }
    const auto total = static_cast<qsizetype>(all.size());
    // The new summary goes in first and older copies with its id are skipped, so the note appears
    // once.
    std::vector<QJsonObject> list{summary};
    for (const QJsonObject& n : all) {
        if (n.value(QStringLiteral("id")).toString() != id) list.push_back(n);
    }
    // Stable, so the summary stays ahead of notes with an equal `updatedAt`. The values are
    // compared as text, which follows time only while they share one sortable format.
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("updatedAt")).toString() >
               b.value(QStringLiteral("updatedAt")).toString();
    });
    const bool lastHasMore = pages.last().toObject().value(QStringLiteral("hasMore")).toBool();
    // With 20 notes loaded and more on the service, a new note makes 21 and the oldest is dropped.
    // Replacing a loaded note leaves the count at 20.
    if (lastHasMore && static_cast<qsizetype>(list.size()) > total)
        list.resize(static_cast<std::size_t>(total));
    QJsonArray out;
    std::size_t at = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QJsonObject page = pages[i].toObject();
        auto take = static_cast<std::size_t>(sizes[static_cast<std::size_t>(i)]);
        // A complete list has no later page to take the overflow. Sizes 10 and 3 plus a new note
        // deal out as 10 and 4.
        if (i == pages.size() - 1 && !lastHasMore)
            take = std::max(take, list.size() - std::min(at, list.size()));
        QJsonArray notes;
        for (std::size_t k = 0; k < take && at < list.size(); ++k) notes.append(list[at++]);
        page.insert(QStringLiteral("notes"), notes);
        out.append(page);
    }
    QJsonObject result = data;
    result.insert(QStringLiteral("pages"), out);
    return result;
}

namespace {
// `edit` returns the note to keep or nullopt to drop it. A page left without notes stays, with its
// cursor fields.
template <typename Edit>
QJsonObject editNotes(const QJsonObject& data, Edit edit) {
    QJsonArray out;
    for (const QJsonValue p : data.value(QStringLiteral("pages")).toArray()) {
        QJsonObject page = p.toObject();
        QJsonArray notes;
        for (const QJsonValue n : page.value(QStringLiteral("notes")).toArray()) {
            if (auto kept = edit(n.toObject())) notes.append(*kept);
        }
        page.insert(QStringLiteral("notes"), notes);
        out.append(page);
    }
    QJsonObject result = data;
    result.insert(QStringLiteral("pages"), out);
    return result;
}
}  // namespace

QJsonObject removeNoteFromPages(const QJsonObject& data, const QString& id) {
    return editNotes(data, [&](const QJsonObject& n) -> std::optional<QJsonObject> {
        if (n.value(QStringLiteral("id")).toString() == id) return std::nullopt;
        return n;
    });
}

QJsonObject setNoteMoodInPages(const QJsonObject& data, const QString& id, const QJsonValue& mood) {
    return editNotes(data, [&](QJsonObject n) -> std::optional<QJsonObject> {
        if (n.value(QStringLiteral("id")).toString() == id) n.insert(QStringLiteral("mood"), mood);
        return n;
    });
}

}  // namespace kiv::service
