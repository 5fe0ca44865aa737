/*
 * Derives plain values from a note's document and entity list: counts, texts for durations and
 * dates, linked notes, and the text and threshold for a new hint search. The functions keep no
 * state between calls, so each result depends on the arguments and, for dates, the local time
 * zone. Link gathering runs in two passes, entities and then the block tree, which share one set
 * of seen ids. Counting and the hint text read only the top-level blocks' own content, while links
 * are also followed into child blocks.
 */
#include "views/services/note_details.h"

#include "model/document/block.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <set>

namespace kiv::views {

namespace {

QString runText(const kiv::TextSegment& segment) {
    return QString::fromStdU16String(segment.text);
}

QString untitled(const QString& title) {
    const QString t = title.trimmed();
    return t.isEmpty() ? QStringLiteral("Без названия") : t;
}

// Walks the block's own runs first and then its children, depth first, which gives document order.
// `seen` comes from the caller and already holds the ids found through entities, so those keep
// their entity name.
void collectLinks(const kiv::Block& block, const QString& selfId, std::set<QString>& seen,
                  QVariantList& out) {
    for (const kiv::TextSegment& segment : block.content) {
        for (const kiv::Mark& mark : segment.marks) {
            if (mark.type != "noteLink" || !mark.attrs || !mark.attrs->isObject()) continue;
            const kiv::json::Object& attrs = mark.attrs->asObject();
            const auto* id = attrs.find(u"noteId");
            if (!id || !id->isString()) continue;
            const QString noteId = QString::fromStdU16String(id->asString()).trimmed();
            // The insert stands last so that blank ids and the note's own id never enter the set.
            // The first link to a note claims its id, and later links with other titles are
            // dropped.
            if (noteId.isEmpty() || noteId == selfId || !seen.insert(noteId).second) continue;
            const auto* stored = attrs.find(u"noteTitle");
            QString title = stored && stored->isString()
                                ? QString::fromStdU16String(stored->asString())
                                : QString();
            if (title.trimmed().isEmpty()) title = runText(segment);
            out.append(QVariantMap{{"noteId", noteId}, {"title", untitled(title)}});
        }
    }
    for (const kiv::Block& child : block.children) collectLinks(child, selfId, seen, out);
}

}  // namespace

// Counts the steps from white space into a word, so leading, trailing and repeated spaces add
// nothing: " a  b " gives 2.
int wordCount(const QString& text) {
    int n = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) ++n;
        inWord = !space;
    }
    return n;
}

// Each run is counted by itself, so a word whose halves carry different marks counts as two.
// Characters are UTF-16 units, spaces included.
WritingCounts topLevelCounts(const kiv::Document& document) {
    WritingCounts counts;
    for (const auto& block : document.blocks) {
        for (const kiv::TextSegment& segment : block.content) {
            counts.words += wordCount(runText(segment).trimmed());
            counts.characters += static_cast<int>(segment.text.size());
        }
    }
    return counts;
}

// The last two digits are checked as well because 11 to 14 break the pattern of the last digit: 21
// takes `one`, 22 `few`, but 11, 12 and 111 take `many`. The sign is ignored.
QString russianPlural(qint64 n, const QString& one, const QString& few, const QString& many) {
    const qint64 a = n < 0 ? -n : n;
    const qint64 tens = a % 100;
    const qint64 units = a % 10;
    if (units == 1 && tens != 11) return one;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
    return many;
}

// Rounds up: 1 word takes 0.3 s and gives 1, 250 words give 75.
qint64 readingSeconds(int words) {
    if (words <= 0) return 0;
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(words / 200.0 * 60.0)));
}

QString durationText(qint64 seconds) {
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" сек");
    // Rounding to whole minutes comes before the split into hours, so "60 мин" can't appear: 3570
    // s is 59.5 min, becomes 60 and reads "1 ч". 89 s reads "1 мин", 90 s "2 мин".
    const qint64 minutes = std::llround(seconds / 60.0);
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" мин");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0) return QString::number(hours) + QStringLiteral(" ч");
    return QString::number(hours) + QStringLiteral(" ч ") + QString::number(rest) +
           QStringLiteral(" мин");
}

QString detailsDateText(qint64 msSinceEpoch) {
    // The forms CLDR gives Russian abbreviated months after a day number.
    static const char16_t* const months[] = {u"янв.",  u"февр.", u"мар.",  u"апр.",
                                             u"мая",   u"июн.",  u"июл.",  u"авг.",
                                             u"сент.", u"окт.",  u"нояб.", u"дек."};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime();
    return QString::number(t.date().day()) + QLatin1Char(' ') +
           QString::fromUtf16(months[t.date().month() - 1]) + QLatin1Char(' ') +
           QString::number(t.date().year()) + QStringLiteral(" в ") +
           t.time().toString(QStringLiteral("HH:mm"));
}

// Keeps the entities' order and, unlike linkedNotes(), also keeps duplicates.
QStringList noteEntityIds(const QJsonArray& entities) {
    QStringList ids;
    for (const QJsonValue v : entities) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("type")).toString() != QLatin1String("note")) continue;
        const QString id = e.value(QStringLiteral("id")).toString().trimmed();
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

QVariantList linkedNotes(const kiv::Document& document, const QJsonArray& entities,
                         const QString& selfId) {
    QVariantList out;
    std::set<QString> seen;
    for (const QJsonValue v : entities) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("type")).toString() != QLatin1String("note")) continue;
        const QString id = e.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty() || id == selfId || !seen.insert(id).second) continue;
        out.append(QVariantMap{{"noteId", id},
                               {"title", untitled(e.value(QStringLiteral("name")).toString())}});
    }
    // Must follow the entity pass: a note that is both an entity and a link then appears once, in
    // the entity's place.
    for (const auto& block : document.blocks) collectLinks(block, selfId, seen, out);
    return out;
}

QString hintText(const kiv::Document& document) {
    QStringList blocks;
    for (const auto& block : document.blocks) {
        QString text;
        for (const kiv::TextSegment& segment : block.content) text += runText(segment);
        blocks << text;
    }
    QString text = blocks.join(QLatin1Char('\n')).trimmed();
    static const QRegularExpression crlf(QStringLiteral("\\r\\n?"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
    static const QRegularExpression breaks(QStringLiteral("\\n{3,}"));
    // Line endings have to be unified before the breaks are collapsed, since "\r\n\r\n\r\n" has no
    // three "\n" in a row. Empty blocks also count as breaks: "a", "", "", "b" joins to three and
    // ends up with two.
    text.replace(crlf, QStringLiteral("\n"));
    text.replace(spaces, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n\n"));
    return text.trimmed();
}

// Compares sizes, not content: a rewrite with about the same length and word count doesn't pass.
bool differsEnough(const std::optional<QString>& last, const QString& next) {
    if (!last) return true;
    if (*last == next) return false;
    const qint64 chars = std::abs(next.size() - last->size());
    const int words = std::abs(wordCount(next) - wordCount(*last));
    // Text that was only appended to needs twice the change: 100 more characters in fewer than 24
    // words aren't enough here, but would be after an edit further up. An empty last text is a
    // prefix of everything, so it takes this branch too.
    if (next.startsWith(*last)) return chars >= 160 || words >= 24;
    return chars >= 80 || words >= 12;
}

}  // namespace kiv::views
