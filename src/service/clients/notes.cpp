/*
 * Converts notes between the service's records, the editor's model and the short texts shown for
 * them. Loading goes through noteFromRecord, which accepts several content shapes and always ends
 * with a document; saving goes through serializeNoteContent, which writes the envelope that
 * noteFromRecord recognises first. toModelJson and fromModelJson bridge Qt's JSON type and the
 * model's own, so entities and mood can be stored inside that envelope. The two functions must
 * agree on the envelope's format string and member names, or saved notes would open as plain text.
 */
#include "service/clients/notes.h"

#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/text/utf.h"
#include "service/clients/records.h"
#include "service/core/clock.h"
#include "service/core/russian_text.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace kiv::service {

namespace {

// The length is passed explicitly, so text with embedded null characters is kept whole. Both sides
// hold UTF-16, which makes this a plain copy without conversion.
std::u16string u16of(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}
QString qof(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

QString blockLine(const kiv::Block& block) {
    return collapseSpaces(qof(kiv::blockText(block)));
}

}  // namespace

// Recurses through arrays and objects. Null and undefined both take the default branch and become
// null, so an absent value cannot be told from a null one afterwards.
kiv::json::Value toModelJson(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return kiv::json::Value(value.toBool());
        case QJsonValue::Double:
            return kiv::json::Value(value.toDouble());
        case QJsonValue::String:
            return kiv::json::Value(u16of(value.toString()));
        case QJsonValue::Array: {
            kiv::json::Array out;
            for (const QJsonValue v : value.toArray()) out.push_back(toModelJson(v));
            return kiv::json::Value(std::move(out));
        }
        case QJsonValue::Object: {
            kiv::json::Object out;
            const QJsonObject o = value.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                out.set(u16of(it.key()), toModelJson(it.value()));
            return kiv::json::Value(std::move(out));
        }
        default:
            return kiv::json::Value(nullptr);
    }
}

// The reverse of toModelJson for the types that both sides share; numbers are doubles in either
// direction.
QJsonValue fromModelJson(const kiv::json::Value& value) {
    switch (value.type()) {
        case kiv::json::Type::Bool:
            return value.asBool();
        case kiv::json::Type::Number:
            return value.asNumber();
        case kiv::json::Type::String:
            return qof(value.asString());
        case kiv::json::Type::Array: {
            QJsonArray out;
            for (const auto& v : value.asArray()) out.append(fromModelJson(v));
            return out;
        }
        case kiv::json::Type::Object: {
            QJsonObject out;
            for (const auto& [k, v] : value.asObject()) out.insert(qof(k), fromModelJson(v));
            return out;
        }
        default:
            return QJsonValue::Null;
    }
}

QString newNoteId(Random& random) {
    return QStringLiteral("note-") + random.uuidPrefix8();
}

// The document gets the note's id at creation, the same pairing that noteFromRecord restores on
// loading.
EditableNote newDraft(Random& random) {
    EditableNote note;
    note.id = newNoteId(random);
    note.document = kiv::createDocument(std::nullopt, note.id.toStdString());
    return note;
}

// The title is not written here, as it travels beside the content in the record. Entities and mood
// are written only when something remains after normalising, so a note without them has no such
// members at all.
QString serializeNoteContent(const kiv::Document& document, const QJsonArray& entities,
                             const std::optional<QJsonObject>& mood, const Clock& clock) {
    kiv::json::Object envelope;
    envelope.set(u"format", kiv::json::Value(u"kiv.document"));
    // This is the number of the envelope's format and has nothing to do with the note's own
    // version, which noteFromRecord takes from the record.
    envelope.set(u"version", kiv::json::Value(1));
    envelope.set(u"document", kiv::documentToJson(document));
    const QJsonArray cleaned = normalizeEntities(entities);
    if (!cleaned.isEmpty()) envelope.set(u"entities", toModelJson(cleaned));
    if (mood) {
        if (const auto m = normalizeMood(*mood, clock)) envelope.set(u"mood", toModelJson(*m));
    }
    return QString::fromStdString(kiv::json::stringify(kiv::json::Value(std::move(envelope)), 2));
}

EditableNote noteFromRecord(const QJsonObject& record, const Clock& clock) {
    EditableNote note;
    note.id = record.value(QStringLiteral("id")).toString();
    note.title = record.value(QStringLiteral("title")).toString();
    const QString content = record.value(QStringLiteral("content")).toString();
    std::optional<kiv::json::Value> parsed;
    try {
        // A parse error is an expected outcome: it leaves the value empty and the content is then
        // read as plain text.
        parsed = kiv::json::parse(content.toStdString());
    } catch (const kiv::json::ParseError&) {
    }
    // Points into the parsed value, which therefore must not be reassigned or moved while this
    // pointer is in use.
    const kiv::json::Value* docValue = nullptr;
    bool envelope = false;
    if (parsed && parsed->isObject()) {
        const kiv::json::Value* format = parsed->get(u"format");
        if (format && format->isString() && format->asString() == u"kiv.document" &&
            parsed->get(u"document")) {
            docValue = parsed->get(u"document");
            // Separates the envelope from a bare document. Only an envelope is searched for
            // entities and mood further down.
            envelope = true;
        } else if (parsed->get(u"id") && parsed->get(u"blocks") &&
                   parsed->get(u"crossBlockAnnotations")) {
            docValue = &*parsed;
        }
    }
    if (docValue) {
        note.document = kiv::documentFromJson(*docValue);
        // The record's id replaces whatever id the stored document had, so the two cannot differ
        // after loading.
        note.document.id = note.id.toStdString();
    } else {
        // Also reached by valid JSON of neither shape, such as 42 or {"a": 1}, which is kept as
        // visible text instead of being lost.
        static const QRegularExpression breaks(QStringLiteral("\n{2,}"));
        QString text = content;
        // Has to come before the split: in "\r\n\r\n" no two line feeds are adjacent, so the
        // pattern would find no paragraph break. "a\r\nb\n\n\nc" becomes the paragraphs "a b" and
        // "c".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        std::vector<kiv::Block> blocks;
        for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
            QString line = piece;
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            blocks.push_back(
                kiv::createBlock("paragraph", kiv::Segments{kiv::TextSegment{u16of(line), {}}}));
        }
        // Content that is empty or only line breaks gives no pieces, and the document is then
        // created without given blocks, as for a new draft.
        note.document = blocks.empty()
                            ? kiv::createDocument(std::nullopt, note.id.toStdString())
                            : kiv::createDocument(std::move(blocks), note.id.toStdString());
    }
    // The presence of the member decides, not its content: an empty list in the record overrides a
    // filled one in the envelope. Mood follows the same order.
    if (record.contains(QStringLiteral("entities"))) {
        note.entities = normalizeEntities(record.value(QStringLiteral("entities")));
    } else if (envelope && parsed->get(u"entities") && parsed->get(u"entities")->isArray()) {
        note.entities = normalizeEntities(fromModelJson(*parsed->get(u"entities")));
    }
    if (record.contains(QStringLiteral("mood"))) {
        note.mood = normalizeMood(record.value(QStringLiteral("mood")), clock);
    } else if (envelope && parsed->get(u"mood")) {
        note.mood = normalizeMood(fromModelJson(*parsed->get(u"mood")), clock);
    }
    const QJsonValue version = record.value(QStringLiteral("version"));
    // A version that is not a number leaves the field as constructed, so it is not mistaken for a
    // real version such as 0.
    if (version.isDouble()) note.version = version.toDouble();
    const QJsonValue updatedAt = record.value(QStringLiteral("updatedAt"));
    if (updatedAt.isString()) note.updatedAt = updatedAt.toString();
    note.isNew = false;
    return note;
}

// A given title is returned at full length, while one taken from the text is cut to 120 UTF-16
// units. The result is empty when neither exists, which lets callers tell an untitled note from a
// titled one.
QString displayTitle(const QString& title, const kiv::Document& document) {
    if (!title.trimmed().isEmpty()) return title.trimmed();
    for (const auto& block : document.blocks) {
        const QString line = blockLine(block);
        if (!line.isEmpty()) return line.left(120);
    }
    return {};
}

// Adds the placeholder that displayTitle leaves out, so this result is never empty.
QString shownTitle(const QString& title, const kiv::Document& document) {
    const QString t = displayTitle(title, document);
    return t.isEmpty() ? QStringLiteral("Без названия") : t;
}

QString notePreview(const kiv::Document& document) {
    QStringList taken;
    qsizetype length = 0;
    for (const auto& block : document.blocks) {
        const QString line = blockLine(block);
        if (line.isEmpty()) continue;
        taken << line;
        // Tracks the length of the joined text, counting one space before each line but the first.
        // Lines of 100 and 100 give 100, then 201, which ends the loop without reading later
        // blocks.
        length += line.size() + (taken.size() > 1 ? 1 : 0);
        if (length >= 180) break;
    }
    // Trimmed after the cut, since the 180th character may be the space between two lines.
    return taken.join(QLatin1Char(' ')).left(180).trimmed();
}

// Gives one string for the user-editable state. The version, update time and new-note flag are
// left out, so a change in those alone does not alter it. Trimming and normalising first make "A"
// and " A " count as the same title.
QString changeSnapshot(const EditableNote& note, const Clock& clock) {
    QJsonObject snapshot{
        {QStringLiteral("title"), note.title.trimmed()},
        {QStringLiteral("document"), QString::fromStdString(kiv::serializeDocument(note.document))},
        {QStringLiteral("entities"), normalizeEntities(note.entities)}};
    const auto mood = note.mood ? normalizeMood(*note.mood, clock) : std::nullopt;
    // Writes null both for no mood and for one that normalising rejects, so the two look the same.
    snapshot.insert(QStringLiteral("mood"), mood ? QJsonValue(*mood) : QJsonValue::Null);
    // QJsonObject keeps its keys sorted, so the text does not depend on the order in which members
    // were inserted.
    return QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
}

}  // namespace kiv::service
