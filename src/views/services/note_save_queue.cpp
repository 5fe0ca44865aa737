#include "views/services/note_save_queue.h"
#include "base/clock.h"

#include "service/cache/cache_edits.h"
#include "service/clients/records.h"
#include "service/http/api_error.h"
#include "views/services/note_journal.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace kiv::views {

using service::BackendClientError;

namespace {

// One thread for the whole application: the contents come back in the order the saves were asked
// for, so saves of different notes still go out in that order.
QThreadPool& contentWriter() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives as long as the process: saves may be under way at exit
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Writing out a note of 10,000 blocks takes a good part of a second; the UI thread must not wait
// for it. The note is a value whose blocks are shared and never changed in place, so the copy
// read here can be read on another thread.
QFuture<QString> contentOf(const service::EditableNote& note, qint64 nowMs) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    contentWriter().start(
        [promise, document = note.document, entities = note.entities, mood = note.mood, nowMs] {
            const FrozenClock clock(nowMs);
            promise->addResult(service::serializeNoteContent(
                document, service::normalizeEntities(entities), mood, clock));
            promise->finish();
        });
    return future;
}

}  // namespace

void NoteSaveQueue::waitForContents() {
    contentWriter().waitForDone();
}

struct NoteSaveQueue::Slot {
    bool running = false;
    std::optional<SaveRequest> next;
    std::vector<Wake> waiters;
};

QString saveTitle(const service::EditableNote& note) {
    const QString title = service::displayTitle(note.title, note.document);
    return title.isEmpty() ? QStringLiteral("Без названия") : title;
}

NoteSaveQueue::NoteSaveQueue(Deps deps, QObject* parent) : QObject(parent), m_deps(deps) {}

NoteSaveQueue::~NoteSaveQueue() {
    *m_alive = false;
    for (auto& [id, slot] : m_slots) wakeWaiters(*slot);
}

bool NoteSaveQueue::busy(const QString& noteId) const {
    const auto it = m_slots.find(noteId);
    return it != m_slots.end() && (it->second->running || it->second->next);
}

bool NoteSaveQueue::idle() const {
    for (const auto& [id, slot] : m_slots)
        if (slot->running || slot->next) return false;
    return true;
}

void NoteSaveQueue::submit(SaveRequest request) {
    const QString id = request.note.id;
    m_held.erase(id);
    auto& slot = m_slots[id];
    if (!slot) slot = std::make_shared<Slot>();
    if (slot->running) {
        slot->next = std::move(request);
        return;
    }
    const bool wasIdle = idle();
    slot->running = true;
    if (wasIdle) Q_EMIT idleChanged();
    run(id, std::move(request));
}

void NoteSaveQueue::forget(const QString& noteId) {
    m_held.erase(noteId);
    const auto it = m_slots.find(noteId);
    if (it != m_slots.end()) it->second->next.reset();
}

void NoteSaveQueue::resumeHeld(const QString& userId) {
    std::vector<SaveRequest> ready;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->second.userId == userId) {
            ready.push_back(std::move(it->second));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& request : ready) submit(std::move(request));
}

QCoro::Task<> NoteSaveQueue::settled(QString noteId) {
    while (busy(noteId)) {
        Wake wake;
        m_slots[noteId]->waiters.push_back(wake);
        co_await wake;
    }
}

void NoteSaveQueue::wakeWaiters(Slot& slot) {
    auto waiters = std::move(slot.waiters);
    slot.waiters.clear();
    for (auto& w : waiters) w.fire();
}

QCoro::Task<> NoteSaveQueue::run(QString noteId, SaveRequest request) {
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<SaveRequest> current = std::move(request);
    while (current) {
        SaveOutcome outcome;
        outcome.noteId = noteId;
        outcome.sent = current->note;
        const service::EditableNote& note = current->note;
        QString content;
        if (current->now) {
            content = service::serializeNoteContent(
                note.document, service::normalizeEntities(note.entities), note.mood, m_deps.clock);
        } else {
            QFuture<QString> made = contentOf(note, m_deps.clock.nowMs());
            content = co_await made;
            if (!*alive) co_return;
        }
        std::optional<double> returnedVersion;
        try {
            // Named arguments only: GCC destroys temporaries passed by value in a co_await twice.
            const QString title = saveTitle(note);
            const std::optional<double> version = current->version;
            const QJsonObject answer =
                co_await m_deps.backend.putNote(noteId, title, content, version);
            if (!*alive) co_return;
            outcome.kind = SaveOutcome::Kind::Saved;
            outcome.answer = answer;
            if (answer.value(QStringLiteral("version")).isDouble())
                returnedVersion = answer.value(QStringLiteral("version")).toDouble();
            service::applyNoteSaved(m_deps.cache, answer,
                                    service::noteSummary(answer, note, m_deps.clock));
            if (m_deps.journal)
                m_deps.journal->removeIfHolds(current->userId, noteId, note.title, content);
        } catch (const BackendClientError& e) {
            if (!*alive) co_return;
            outcome.error = e.message();
            if (e.statusCode() == 409) {
                outcome.kind = SaveOutcome::Kind::Conflict;
                if (const auto* conflict = dynamic_cast<const service::NoteConflictError*>(&e))
                    outcome.serverRecord = conflict->currentRecord();
                else if (e.details() && e.details()->isObject())
                    outcome.serverRecord = e.details()->toObject();
            } else if (e.statusCode() == 401) {
                outcome.kind = SaveOutcome::Kind::Unauthorized;
            }
        } catch (const std::exception& e) {
            if (!*alive) co_return;
            outcome.error = QString::fromUtf8(e.what());
        }
        auto slot = m_slots[noteId];
        std::optional<SaveRequest> next = std::move(slot->next);
        slot->next.reset();
        switch (outcome.kind) {
            case SaveOutcome::Kind::Saved:
                if (next) next->version = returnedVersion;
                break;
            case SaveOutcome::Kind::Conflict:
                // The follow-up was made on the version the service refused; the writer decides.
                next.reset();
                break;
            case SaveOutcome::Kind::Unauthorized:
                // The newest text waits for the same user to sign in again.
                m_held[noteId] = next ? std::move(*next) : std::move(*current);
                next.reset();
                break;
            case SaveOutcome::Kind::Failed:
                break;
        }
        current = std::move(next);
        if (!current) slot->running = false;
        Q_EMIT finished(outcome);
        if (!*alive) co_return;
        if (!current) {
            wakeWaiters(*slot);
            if (idle()) Q_EMIT idleChanged();
        }
    }
}

}  // namespace kiv::views
