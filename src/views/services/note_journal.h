#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QThreadPool>

#include <functional>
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
///
/// Writes and removals run in order on the journal's own thread: a long note's content and the
/// flush to disk take their time there, never the UI thread's. Reads, and the destructor, wait
/// for what is queued first.
class NoteJournal {
public:
    /// `folder` empty: "journal" in the user's application data folder.
    explicit NoteJournal(QString folder = {});
    ~NoteJournal();
    NoteJournal(const NoteJournal&) = delete;
    NoteJournal& operator=(const NoteJournal&) = delete;

    /// Writes the entry atomically (owner-only) once the queued work is done. Answers whether
    /// it was stored.
    bool write(const JournalEntry& entry);
    /// Queues the write of `entry` with the content `content` makes on the journal's thread
    /// (it must only read values it owns).
    void writeLater(JournalEntry entry, std::function<QString()> content);
    /// Queues the removal of the entry of `noteId`; nothing happens when there is none.
    void remove(const QString& userId, const QString& noteId);
    /// Queues the removal of the entry of `noteId` when it holds exactly `title` and `content`
    /// (what the service has just acknowledged); a newer entry stays.
    void removeIfHolds(const QString& userId, const QString& noteId, const QString& title,
                       const QString& content);
    [[nodiscard]] std::optional<JournalEntry> read(const QString& userId,
                                                   const QString& noteId) const;
    /// Every readable entry of the user, newest first. Unreadable files are passed over.
    [[nodiscard]] std::vector<JournalEntry> entries(const QString& userId) const;
    [[nodiscard]] const QString& folder() const { return m_folder; }
    /// Waits until every queued write and removal is done.
    void waitForQueued() const;

private:
    [[nodiscard]] QString userFolder(const QString& userId) const;
    [[nodiscard]] QString fileOf(const QString& userId, const QString& noteId) const;
    bool store(const JournalEntry& entry) const;
    [[nodiscard]] std::optional<JournalEntry> load(const QString& userId,
                                                   const QString& noteId) const;

    QString m_folder;
    // One thread, so the queued work runs in order.
    mutable QThreadPool m_queue;
};

}  // namespace kiv::views
