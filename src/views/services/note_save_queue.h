#pragma once

#include <QJsonObject>
#include <QObject>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/cache/query_client.h"
#include "service/clients/backend_client.h"
#include "service/clients/notes.h"
#endif

#include <functional>
#include <map>
#include <optional>

namespace kiv::views {

class NoteJournal;

/// One save: the note as it was when the save was asked for, and the version it was edited on.
struct SaveRequest {
    QString userId;
    service::EditableNote note;
    std::optional<double> version;
    /// Sent before `submit` returns (leaving the note, closing, signing out): the content is
    /// made on the calling thread. Otherwise it is made on the writer's thread, and the save
    /// goes out from the event loop once it is ready.
    bool now = false;
};

/// What became of one save.
struct SaveOutcome {
    enum class Kind { Saved, Conflict, Unauthorized, Failed };
    Kind kind = Kind::Failed;
    QString noteId;
    service::EditableNote sent;
    QJsonObject answer;                       // Saved: the stored record
    std::optional<QJsonObject> serverRecord;  // Conflict: the service's current record, when sent
    QString error;                            // the failure's message (may be empty)
};

/// Sends note saves for the whole application, so that a save outlives the view that asked for
/// it. One save per note runs at a time; a save asked for meanwhile waits as that note's single
/// follow-up (a newer one replaces it) and goes out with the version the running save returns.
/// A save refused with 401 is held for its user and sent again once that user is signed in.
class NoteSaveQueue : public QObject {
    Q_OBJECT
public:
    struct Deps {
        service::BackendClient& backend;
        service::QueryClient& cache;
        Scheduler& clock;
        NoteJournal* journal = nullptr;  // entries are removed once their text is on the service
    };
    explicit NoteSaveQueue(Deps deps, QObject* parent = nullptr);
    ~NoteSaveQueue() override;

    /// Starts the save, or queues it behind the running save of the same note.
    void submit(SaveRequest request);
    /// Whether a save of `noteId` runs or waits.
    [[nodiscard]] bool busy(const QString& noteId) const;
    /// Whether nothing runs or waits (held saves do not count: they wait for a sign-in).
    [[nodiscard]] bool idle() const;
    /// Whether saves wait for their user to sign in again.
    [[nodiscard]] bool hasHeld() const { return !m_held.empty(); }
    /// Completes once no save of `noteId` runs or waits.
    QCoro::Task<> settled(QString noteId);
    /// Forgets the queued and held saves of `noteId` (the running one finishes).
    void forget(const QString& noteId);
    /// Sends the held saves of `userId` again.
    void resumeHeld(const QString& userId);
    /// Blocks until the note contents being written out have been made (their saves then go
    /// out from the event loop). For tests, which drive the event loop by hand.
    static void waitForContents();

Q_SIGNALS:
    void finished(const kiv::views::SaveOutcome& outcome);
    void idleChanged();

private:
    struct Slot;
    QCoro::Task<> run(QString noteId, SaveRequest request);
    void wakeWaiters(Slot& slot);

    Deps m_deps;
    std::map<QString, std::shared_ptr<Slot>> m_slots;
    std::map<QString, SaveRequest> m_held;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// The title a save sends: the display title, else "Без названия".
QString saveTitle(const service::EditableNote& note);

}  // namespace kiv::views
