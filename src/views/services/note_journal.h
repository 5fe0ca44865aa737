#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace kiv::views {

/// What the journal keeps of one note that has changes the service has not acknowledged.
struct JournalEntry {
    QString userId;
    QString noteId;
    QString title;    // as typed
    QString content;  // the content envelope the save would send
    std::optional<double>
        baseVersion;  // the server version the changes were made on; none: a draft
    qint64 changedAtMs = 0;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<JournalEntry> fromJson(const QJsonObject& object);
};

/// The local journal of unsaved notes: one small file per user and note under a folder only the
/// owner may enter, each written whole through a temporary file and a rename so that a crash
/// leaves the previous entry or the new one, never half of either.
class NoteJournal {
public:
    /// `folder` empty: "journal" in the user's application data folder.
    explicit NoteJournal(QString folder = {});

    /// Writes the entry atomically (owner-only). Answers whether it was stored.
    bool write(const JournalEntry& entry);
    /// Removes the entry of `noteId`; nothing happens when there is none.
    void remove(const QString& userId, const QString& noteId);
    [[nodiscard]] std::optional<JournalEntry> read(const QString& userId,
                                                   const QString& noteId) const;
    /// Every readable entry of the user, newest first. Unreadable files are passed over.
    [[nodiscard]] std::vector<JournalEntry> entries(const QString& userId) const;
    [[nodiscard]] const QString& folder() const { return m_folder; }

private:
    [[nodiscard]] QString userFolder(const QString& userId) const;
    [[nodiscard]] QString fileOf(const QString& userId, const QString& noteId) const;

    QString m_folder;
};

}  // namespace kiv::views
