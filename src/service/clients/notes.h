#pragma once

// The client's working form of a note and the rules that derive its stored content, title,
// preview and change snapshot.

#include "model/document/document.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kiv {
class Clock;
}  // namespace kiv

namespace kiv::service {

class Random;

/// A note as the workspace edits it.
struct EditableNote {
    QString id;
    QString title;
    kiv::Document document;
    QJsonArray entities;
    std::optional<QJsonObject> mood;
    std::optional<double> version;
    std::optional<QString> updatedAt;
    bool isNew = true;
};

/// "note-" and 8 lower-case hexadecimal digits of a random version-4 UUID.
QString newNoteId(Random& random);
/// A new note: fresh id, empty title, one empty paragraph in a document with the note's id.
EditableNote newDraft(Random& random);
/// The content envelope: format "kiv.document", version 1, the document, then the entities
/// (normalised, when any) and the mood (normalised, when any), indented by 2.
QString serializeNoteContent(const kiv::Document& document, const QJsonArray& entities,
                             const std::optional<QJsonObject>& mood, const Clock& clock);
/// Reads a stored record: envelope, bare document or plain text. Throws
/// kiv::DocumentValidationError when the stored document does not validate.
EditableNote noteFromRecord(const QJsonObject& record, const Clock& clock);
/// The trimmed title, else the first non-empty top-level block text (cut to 120), else "".
QString displayTitle(const QString& title, const kiv::Document& document);
/// `displayTitle` or "Без названия".
QString shownTitle(const QString& title, const kiv::Document& document);
/// The first block texts joined by spaces up to 180 characters, cut and trimmed.
QString notePreview(const kiv::Document& document);
/// The compact JSON of title, document text, entities and mood; equal exactly when unchanged.
QString changeSnapshot(const EditableNote& note, const Clock& clock);

/// Conversions between Qt's JSON values and the model's.
kiv::json::Value toModelJson(const QJsonValue& value);
QJsonValue fromModelJson(const kiv::json::Value& value);

}  // namespace kiv::service
