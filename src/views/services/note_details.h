#pragma once

// What the note's details show and what the similar-note hint sends, computed from the note
// alone: writing counts, durations, the date line, the notes it links to, the hint's text and
// the rule for searching again. No Qt GUI, no service.

#include "model/document/document.h"

#include <QJsonArray>
#include <QString>
#include <QVariantList>

#include <optional>

namespace kiv::views {

/// Words and characters of the inline text runs of the top-level blocks: each run's trimmed text
/// split at white space (non-empty pieces), and the sum of the runs' lengths. O(text).
struct WritingCounts {
    int words = 0;
    int characters = 0;
};
[[nodiscard]] WritingCounts topLevelCounts(const kiv::Document& document);

/// `one`, `few` or `many` by the Russian plural rule for `n`.
[[nodiscard]] QString russianPlural(qint64 n, const QString& one, const QString& few,
                                    const QString& many);
/// Seconds of reading at 200 words a minute: 0 without words, else at least 1.
[[nodiscard]] qint64 readingSeconds(int words);
/// "45 сек", "3 мин", "2 ч", "1 ч 5 мин".
[[nodiscard]] QString durationText(qint64 seconds);
/// "D MMM YYYY в HH:mm" of `msSinceEpoch` in local time, with the Russian month as written after
/// a day number ("5 мая 2026 в 09:07").
[[nodiscard]] QString detailsDateText(qint64 msSinceEpoch);

/// The notes `document` and `entities` link to: the note entities first (their names), then
/// every note link in document order (nested blocks too; title = the link's stored note title,
/// else the linked text), each note once, never `selfId`; blank titles read "Без названия".
/// Each item is {noteId, title}.
[[nodiscard]] QVariantList linkedNotes(const kiv::Document& document, const QJsonArray& entities,
                                       const QString& selfId);
/// Ids of the notes linked through entities of type "note".
[[nodiscard]] QStringList noteEntityIds(const QJsonArray& entities);

/// The text the similar-note hint reads: the text runs of each top-level block joined, blocks
/// joined by line breaks; line endings unified, runs of spaces and tabs made one space, three or
/// more line breaks made two, trimmed.
[[nodiscard]] QString hintText(const kiv::Document& document);
/// Whether `next` differs enough from the last query text to search again: always without one,
/// never when equal; when `next` extends it, by at least 160 characters or 24 words (grown or
/// shrunk); otherwise by at least 80 characters or 12 words.
[[nodiscard]] bool differsEnough(const std::optional<QString>& last, const QString& next);
/// Non-empty pieces of `text` split at white space.
[[nodiscard]] int wordCount(const QString& text);

}  // namespace kiv::views
