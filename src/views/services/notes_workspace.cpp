#include "views/services/notes_workspace.h"
#include "base/clock.h"

#include "model/document/queries.h"
#include "service/cache/cache_edits.h"
#include "service/cache/catalogue.h"
#include "service/cache/notes_list.h"
#include "service/cache/query_keys.h"
#include "service/clients/records.h"
#include "service/core/russian_text.h"
#include "service/http/api_error.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QLocale>

#include <algorithm>

namespace kiv::views {

using service::BackendClientError;
using service::EditableNote;

// What the last session and list requests failed with, kept where the fetch functions, which
// may outlive the workspace, can write it.
struct NotesWorkspace::Faults {
    std::optional<service::ServerFault> session;
    std::optional<service::ServerFault> notes;
    bool sessionUnreachable = false;  // the last session request found no service at all
};

namespace {

// Whether two states of a note hold the same words: a document handed on unchanged is the same
// value, so this is a walk over shared pointers, not over the text.
bool sameNote(const EditableNote& a, const EditableNote& b) {
    return a.id == b.id && a.title == b.title && a.entities == b.entities && a.mood == b.mood &&
           a.document == b.document;
}

constexpr int kPageSize = 10;

QString text(const QJsonObject& o, const char* name) {
    return o.value(QLatin1String(name)).toString();
}

std::optional<double> numberOf(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

qint64 isoMs(const QString& iso) {
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

QCoro::Task<QJsonValue> fetchSession(service::BackendClient* backend,
                                     std::shared_ptr<NotesWorkspace::Faults> faults,
                                     AbortSignal signal) {
    try {
        const QJsonObject answer = co_await backend->getSession(signal);
        faults->session.reset();
        faults->sessionUnreachable = false;
        co_return QJsonValue(answer);
    } catch (const service::TransportError&) {
        faults->sessionUnreachable = true;
        throw;
    } catch (...) {
        faults->sessionUnreachable = false;
        faults->session =
            service::serverFaultSummary(std::current_exception(), QStringLiteral("session"));
        throw;
    }
}

QCoro::Task<QJsonValue> fetchFirstPage(service::BackendClient* backend,
                                       std::shared_ptr<NotesWorkspace::Faults> faults,
                                       AbortSignal signal) {
    try {
        const std::optional<int> limit = kPageSize;
        const QString none;
        const QJsonObject page = co_await backend->listNotesPage(limit, none, none, signal);
        faults->notes.reset();
        co_return QJsonValue(QJsonObject{{QStringLiteral("pages"), QJsonArray{page}}});
    } catch (...) {
        faults->notes =
            service::serverFaultSummary(std::current_exception(), QStringLiteral("notes"));
        throw;
    }
}

QCoro::Task<QJsonValue> fetchEntities(service::BackendClient* backend, AbortSignal signal) {
    co_return QJsonValue(co_await backend->getEntities(signal));
}

QCoro::Task<QJsonValue> fetchCategories(service::BackendClient* backend, AbortSignal signal) {
    co_return QJsonValue(co_await backend->getEntityCategories(signal));
}

QCoro::Task<QJsonValue> fetchNote(service::BackendClient* backend, QString id, AbortSignal signal) {
    co_return QJsonValue(co_await backend->getNote(id, signal));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// NotesListModel

int NotesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const QJsonObject& row = m_rows[index.row()];
    switch (role) {
        case IdRole:
            return text(row, "id");
        case TitleRole: {
            const QString title = text(row, "title").trimmed();
            if (!title.isEmpty()) return title;
            const QString preview = text(row, "preview");
            return preview.isEmpty() ? QStringLiteral("Без названия") : preview;
        }
        case PreviewRole:
            return text(row, "preview");
        case UpdatedAtRole:
            return text(row, "updatedAt");
        case ActiveRole:
            return text(row, "id") == m_activeId;
        default:
            return {};
    }
}

QHash<int, QByteArray> NotesListModel::roleNames() const {
    return {{IdRole, "noteId"},
            {TitleRole, "title"},
            {PreviewRole, "preview"},
            {UpdatedAtRole, "updatedAt"},
            {ActiveRole, "active"}};
}

void NotesListModel::setRows(QList<QJsonObject> rows, const QString& activeId) {
    if (rows == m_rows && activeId == m_activeId) return;
    beginResetModel();
    m_rows = std::move(rows);
    m_activeId = activeId;
    endResetModel();
}

// ---------------------------------------------------------------------------------------------
// NotesWorkspace

NotesWorkspace::NotesWorkspace(AppServices& services, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_faults(std::make_shared<Faults>()),
      m_notes(std::make_unique<NotesListModel>()) {
    service::BackendClient* backend = &services.backend();
    const auto faults = m_faults;
    const QJsonArray sessionKey = service::queryKeys::backendSession();
    m_session.reset(services.cache().watch(
        sessionKey,
        [backend, faults](AbortSignal s) { return fetchSession(backend, faults, std::move(s)); },
        service::queryKeys::policyFor(sessionKey)));
    connect(m_session.get(), &service::Query::changed, this, &NotesWorkspace::evaluate);
    connect(&services.saves(), &NoteSaveQueue::finished, this, &NotesWorkspace::onSaveFinished);
    connect(&services.saves(), &NoteSaveQueue::idleChanged, this, &NotesWorkspace::changed);
    connect(&services, &AppServices::flushRequested, this, &NotesWorkspace::flush);
    connect(services.navigation(), &ViewContext::addressChanged, this,
            &NotesWorkspace::addressToNote);
    evaluate();
}

NotesWorkspace::~NotesWorkspace() {
    flush();
    *m_alive = false;
    cancelAutosave();
    if (m_cancelJournal) std::exchange(m_cancelJournal, {})();
}

// --- state ------------------------------------------------------------------------------------

NotesWorkspace::SessionStatus NotesWorkspace::sessionStatus() const {
    const QJsonValue& data = m_session->json();
    if (data.isObject())
        return data.toObject().value(QStringLiteral("authenticated")).toBool()
                   ? SessionStatus::Connected
                   : SessionStatus::Disconnected;
    if (m_session->status() == QLatin1String("error")) {
        if (m_faults->session) return SessionStatus::ServerError;
        // No answer at all is no verdict on the storage: keep waiting for the service.
        if (m_faults->sessionUnreachable) return SessionStatus::Checking;
        return SessionStatus::Disconnected;
    }
    return SessionStatus::Checking;
}

bool NotesWorkspace::authenticated() const {
    return sessionStatus() == SessionStatus::Connected;
}

QString NotesWorkspace::storageMode() const {
    return m_session->json().toObject().value(QStringLiteral("storageMode")).toString();
}

std::optional<service::ServerFault> NotesWorkspace::serverFault() const {
    if (m_session->json().isObject()) return authenticated() ? m_faults->notes : std::nullopt;
    return m_faults->session;
}

QVariantMap NotesWorkspace::serverError() const {
    const auto fault = serverFault();
    if (!fault) return {};
    return {{QStringLiteral("statusCode"), fault->statusCode},
            {QStringLiteral("message"), fault->message},
            {QStringLiteral("code"), fault->code.value_or(QString())},
            {QStringLiteral("source"), fault->source}};
}

NotesWorkspace::PageState NotesWorkspace::pageState() const {
    const SessionStatus status = sessionStatus();
    if (status == SessionStatus::Checking) return PageState::ShowSkeleton;
    if (serverFault() && (!m_active || status == SessionStatus::ServerError))
        return PageState::ShowServerError;
    if (status == SessionStatus::Connected) {
        if (!m_active) return PageState::ShowSkeleton;
        if (!m_loadingNoteId.isEmpty() && m_loadingNoteId != m_active->id)
            return PageState::ShowSkeleton;
        return PageState::ShowNote;
    }
    return PageState::ShowStorage;
}

bool NotesWorkspace::isDirty() const {
    return m_active && (!m_saved || m_dirty);
}

bool NotesWorkspace::saving() const {
    return m_active && m_services.saves().busy(m_active->id);
}

NotesWorkspace::SaveStatus NotesWorkspace::saveStatus() const {
    if (!authenticated()) return SaveStatus::Offline;
    if (!m_error.isEmpty()) return SaveStatus::Error;
    if (isDirty()) return SaveStatus::Dirty;
    return SaveStatus::Saved;
}

QString NotesWorkspace::saveStatusText() const {
    switch (saveStatus()) {
        case SaveStatus::Offline:
            return QStringLiteral("Storage offline");
        case SaveStatus::Error:
            return m_error;
        case SaveStatus::Dirty:
            return QStringLiteral("Unsaved changes");
        case SaveStatus::Saved:
            return QStringLiteral("Saved");
    }
    return {};
}

bool NotesWorkspace::conflict() const {
    return m_active && m_conflicts.count(m_active->id) > 0;
}

QString NotesWorkspace::recoveryText() const {
    if (!m_recovery) return {};
    const auto note = service::noteFromRecord(QJsonObject{{"id", m_recovery->noteId},
                                                          {"title", m_recovery->title},
                                                          {"content", m_recovery->content}},
                                              m_services.clock());
    const QString when = QLocale(QLocale::Russian, QLocale::Russia)
                             .toString(QDateTime::fromMSecsSinceEpoch(m_recovery->changedAtMs),
                                       QStringLiteral("d MMMM, HH:mm"));
    return QStringLiteral("Заметка «%1» изменена %2, но эти изменения не дошли до сервера.")
        .arg(service::shownTitle(note.title, note.document), when);
}

QList<QJsonObject> NotesWorkspace::summaries() const {
    QList<QJsonObject> out;
    if (!m_list) return out;
    for (const QJsonValue page : m_list->json().toObject().value(QStringLiteral("pages")).toArray())
        for (const QJsonValue note : page.toObject().value(QStringLiteral("notes")).toArray())
            if (note.isObject()) out.push_back(note.toObject());
    return out;
}

QList<QJsonObject> NotesWorkspace::orderedSummaries() const {
    QList<QJsonObject> list = summaries();
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return text(a, "updatedAt") > text(b, "updatedAt");
    });
    return list;
}

bool NotesWorkspace::loadingNotes() const {
    return !m_list || !m_list->json().isObject() || m_list->fetching();
}

bool NotesWorkspace::hasMoreNotes() const {
    return m_list && service::hasNextNotesPage(m_list->json());
}

bool NotesWorkspace::listFetchedIdle() const {
    return m_list && m_list->json().isObject() && !m_list->fetching();
}

bool NotesWorkspace::hasContent(const EditableNote& note) {
    if (!note.title.trimmed().isEmpty()) return true;
    if (!note.entities.isEmpty() || note.mood) return true;
    for (const kiv::Block* block : kiv::flattenBlocks(note.document))
        if (!kiv::blockText(*block).empty()) return true;
    return false;
}

bool NotesWorkspace::sameContent(const EditableNote& a, const EditableNote& b) const {
    if (a.title.trimmed() != b.title.trimmed() || !(a.document == b.document)) return false;
    if (service::normalizeEntities(a.entities) != service::normalizeEntities(b.entities))
        return false;
    const Clock& clock = m_services.clock();
    const auto moodA = a.mood ? service::normalizeMood(*a.mood, clock) : std::nullopt;
    const auto moodB = b.mood ? service::normalizeMood(*b.mood, clock) : std::nullopt;
    return moodA == moodB;
}

// --- reactions --------------------------------------------------------------------------------

void NotesWorkspace::evaluate() {
    const SessionStatus status = sessionStatus();
    if (m_retrying && !m_session->fetching() && !(m_list && m_list->fetching())) m_retrying = false;
    if (status == SessionStatus::Connected && !m_list) {
        service::BackendClient* backend = &m_services.backend();
        const auto faults = m_faults;
        const QJsonArray key = service::queryKeys::backendNotesListInfinite();
        m_list.reset(m_services.cache().watch(
            key,
            [backend, faults](AbortSignal s) {
                return fetchFirstPage(backend, faults, std::move(s));
            },
            service::queryKeys::policyFor(key)));
        connect(m_list.get(), &service::Query::changed, this, &NotesWorkspace::evaluate);
    }
    if (status == SessionStatus::Connected && !m_entities) {
        service::BackendClient* backend = &m_services.backend();
        const QJsonArray entitiesKey = service::queryKeys::backendEntities();
        m_entities.reset(m_services.cache().watch(
            entitiesKey, [backend](AbortSignal s) { return fetchEntities(backend, std::move(s)); },
            service::queryKeys::policyFor(entitiesKey)));
        connect(m_entities.get(), &service::Query::changed, this, &NotesWorkspace::entitiesChanged);
        const QJsonArray categoriesKey = service::queryKeys::backendEntityCategories();
        m_categories.reset(m_services.cache().watch(
            categoriesKey,
            [backend](AbortSignal s) { return fetchCategories(backend, std::move(s)); },
            service::queryKeys::policyFor(categoriesKey)));
        connect(m_categories.get(), &service::Query::changed, this,
                &NotesWorkspace::entitiesChanged);
    }
    if (status == SessionStatus::Disconnected && (m_list || m_active)) {
        resetWorkspace();
    }
    if (status == SessionStatus::Connected) {
        // The note the address names is asked for first: the page opens on it, not on a draft
        // made only to be replaced.
        addressToNote();
        chooseActiveNote();
        offerRecovery();
    }
    refreshModel();
    Q_EMIT changed();
    Q_EMIT entitiesChanged();
}

void NotesWorkspace::chooseActiveNote() {
    if (!listFetchedIdle()) return;
    if (!m_active) {
        // A note being opened becomes the active one; a draft follows only if that fails.
        if (m_loadingNoteId.isEmpty()) createNote();
        return;
    }
    if (m_active->isNew) return;
    const QList<QJsonObject> ordered = orderedSummaries();
    if (ordered.isEmpty()) return;
    const QString id = m_active->id;
    const bool listed = std::any_of(ordered.begin(), ordered.end(),
                                    [&](const QJsonObject& s) { return text(s, "id") == id; });
    if (listed || !m_loadingNoteId.isEmpty()) return;
    if (hasMoreNotes()) {
        fetchMoreNotes();
    } else if (!m_deletingActive) {
        const QString newest = text(ordered.first(), "id");
        open(newest);
    }
}

void NotesWorkspace::refreshModel() {
    QList<QJsonObject> rows = summaries();
    if (m_active && !m_active->isNew) {
        for (QJsonObject& row : rows) {
            if (text(row, "id") != m_active->id) continue;
            const QString title = m_active->title.trimmed();
            if (!title.isEmpty()) row.insert(QStringLiteral("title"), title);
            const QString preview = service::notePreview(m_active->document);
            if (preview.isEmpty())
                row.remove(QStringLiteral("preview"));
            else
                row.insert(QStringLiteral("preview"), preview);
        }
    }
    m_notes->setRows(std::move(rows), activeNoteId());
}

void NotesWorkspace::resetWorkspace() {
    // A note with unsent words stays open and in the journal; the storage coming back saves it.
    const bool keep = m_active && isDirty() && hasContent(*m_active);
    if (keep) {
        writeJournal();
    } else {
        cancelAutosave();
        m_active.reset();
        m_editorKey.clear();
        m_lastSavedAt.clear();
        m_saved.reset();
        m_savedVersion.reset();
        Q_EMIT activeChanged();
    }
    m_list.reset();
    m_entities.reset();
    m_categories.reset();
    service::applyStorageSessionLost(m_services.cache());
    Q_EMIT entitiesChanged();
}

void NotesWorkspace::activate(EditableNote note, QString editorKey,
                              std::optional<EditableNote> saved) {
    cancelAutosave();
    m_active = std::move(note);
    if (editorKey != m_editorKey) m_hostBuilt = false;
    m_editorKey = std::move(editorKey);
    m_saved = std::move(saved);
    m_dirty = false;
    noteToAddress();
    Q_EMIT activeChanged();
    refreshModel();
    Q_EMIT changed();
    Q_EMIT entitiesChanged();
}

void NotesWorkspace::setError(QString error) {
    if (error == m_error) return;
    m_error = std::move(error);
    Q_EMIT changed();
}

// --- operations -------------------------------------------------------------------------------

void NotesWorkspace::createNote() {
    setError({});
    m_savedVersion.reset();
    m_lastSavedAt.clear();
    EditableNote draft = service::newDraft(m_services.random());
    const QString key = draft.id + QStringLiteral(":draft");
    activate(std::move(draft), key, std::nullopt);
}

// Fire-and-forget starts go through free coroutines that own copies of their arguments: a
// coroutine lambda called in place, or a temporary passed on, does not keep them alive here.
QCoro::Task<> NotesWorkspace::openDetached(NotesWorkspace* self, QString id) {
    co_await self->openNote(id);
}

QCoro::Task<> NotesWorkspace::deleteDetached(NotesWorkspace* self, QString id) {
    co_await self->deleteNote(id);
}

QCoro::Task<> NotesWorkspace::openFromAddress(NotesWorkspace* self, QString id) {
    const std::shared_ptr<bool> alive = self->m_alive;
    co_await self->openNote(id);
    if (!*alive) co_return;
    if (self->m_pendingOpen == id) self->m_pendingOpen.clear();
}

void NotesWorkspace::open(const QString& id) {
    openDetached(this, id);
}

QCoro::Task<> NotesWorkspace::openNote(QString id) {
    const std::shared_ptr<bool> alive = m_alive;
    setError({});
    m_loadingNoteId = id;
    Q_EMIT changed();
    try {
        const QJsonArray key = service::queryKeys::backendNotesDetail(id);
        service::BackendClient* backend = &m_services.backend();
        // Named, not a temporary: GCC destroys temporaries passed by value in a co_await twice.
        const service::QueryFn fetch = [backend, id](AbortSignal s) {
            return fetchNote(backend, id, std::move(s));
        };
        const service::QueryPolicy policy = service::queryKeys::policyFor(key);
        const QJsonValue record = co_await m_services.cache().fetchQuery(key, fetch, policy);
        if (!*alive) co_return;
        EditableNote note = service::noteFromRecord(record.toObject(), m_services.clock());
        note.isNew = false;
        note.version = numberOf(record.toObject(), "version");
        note.updatedAt = text(record.toObject(), "updatedAt");
        m_savedVersion = note.version;
        m_lastSavedAt = *note.updatedAt;
        const QString editorKey = id + ':' + *note.updatedAt;
        EditableNote saved = note;
        activate(std::move(note), editorKey, std::move(saved));
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        const auto* api = dynamic_cast<const BackendClientError*>(&e);
        if (api && api->statusCode() == 401) resetWorkspace();
        const QString message = api ? api->message() : QString::fromUtf8(e.what());
        m_error =
            message.isEmpty() ? QStringLiteral("Failed to load note \"%1\"").arg(id) : message;
    }
    if (m_loadingNoteId == id) m_loadingNoteId.clear();
    if (!m_active && sessionStatus() == SessionStatus::Connected) chooseActiveNote();
    Q_EMIT changed();
}

void NotesWorkspace::saveActiveNote() {
    save(false);
}

void NotesWorkspace::save(bool now) {
    if (!m_active || m_deletingActive || !authenticated()) return;
    if (m_conflicts.count(m_active->id)) return;  // the user chooses first
    if (m_active->isNew && !hasContent(*m_active)) return;
    cancelAutosave();
    if (m_saved && !m_dirty) return;
    if (m_saved) {
        // Changes since the last save may have been undone: compare before sending.
        m_dirty = !sameContent(*m_active, *m_saved);
        if (!m_dirty) {
            m_services.journal().remove(m_services.userId(), m_active->id);
            Q_EMIT changed();
            return;
        }
    }
    // The same text already on its way needs no second save.
    if (m_services.saves().busy(m_active->id) && m_submittedNote &&
        sameContent(*m_active, *m_submittedNote))
        return;
    m_submittedNote = *m_active;
    m_error.clear();
    m_services.saves().submit(SaveRequest{m_services.userId(), *m_active, m_savedVersion, now});
    Q_EMIT changed();
}

void NotesWorkspace::onSaveFinished(const SaveOutcome& outcome) {
    if (!m_active || outcome.noteId != m_active->id) {
        Q_EMIT changed();
        return;
    }
    switch (outcome.kind) {
        case SaveOutcome::Kind::Saved: {
            m_savedVersion = numberOf(outcome.answer, "version");
            m_lastSavedAt = text(outcome.answer, "updatedAt");
            const bool wasDraft = m_active->isNew;
            m_active->isNew = false;
            m_active->version = m_savedVersion;
            m_active->updatedAt = m_lastSavedAt;
            m_saved = outcome.sent;
            // The save usually carried the note as it still is and nothing is left unsaved.
            // Only otherwise are the texts compared.
            m_dirty = !sameNote(*m_active, outcome.sent) && !sameContent(*m_active, outcome.sent);
            if (wasDraft) {
                noteToAddress();
                Q_EMIT activeChanged();
            }
            break;
        }
        case SaveOutcome::Kind::Conflict:
            m_conflicts[outcome.noteId] = outcome.serverRecord;
            cancelAutosave();
            writeJournal();
            m_error = QStringLiteral("Заметку изменили в другом месте");
            break;
        case SaveOutcome::Kind::Unauthorized:
        case SaveOutcome::Kind::Failed:
            m_error =
                outcome.error.isEmpty() ? QStringLiteral("Failed to save note") : outcome.error;
            break;
    }
    refreshModel();
    Q_EMIT changed();
}

void NotesWorkspace::remove(const QString& id) {
    deleteDetached(this, id);
}

QCoro::Task<> NotesWorkspace::deleteNote(QString id) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString user = m_services.userId();
    auto openNewestOrDraft = [this] {
        const QList<QJsonObject> ordered = orderedSummaries();
        const QString next = ordered.isEmpty() ? QString() : text(ordered.first(), "id");
        if (next.isEmpty())
            createNote();
        else
            open(next);
    };
    if (m_active && m_active->isNew && m_active->id == id) {
        setError({});
        cancelAutosave();
        m_services.saves().forget(id);
        m_services.journal().remove(user, id);
        m_deletingNoteId = id;
        openNewestOrDraft();
        m_deletingNoteId.clear();
        Q_EMIT changed();
        co_return;
    }
    const QList<QJsonObject> all = summaries();
    const bool listed = std::any_of(all.begin(), all.end(),
                                    [&](const QJsonObject& s) { return text(s, "id") == id; });
    const bool isActive = m_active && !m_active->isNew && m_active->id == id;
    if (!listed && !isActive) co_return;
    setError({});
    m_deletingNoteId = id;
    if (isActive) {
        m_deletingActive = true;
        cancelAutosave();
    }
    Q_EMIT changed();
    try {
        // A save of this note still under way would bring it back after the delete.
        m_services.saves().forget(id);
        co_await m_services.saves().settled(id);
        if (!*alive) co_return;
        co_await m_services.backend().deleteNote(id);
        if (!*alive) co_return;
        service::applyNoteDeleted(m_services.cache(), id);
        m_services.journal().remove(user, id);
        m_conflicts.erase(id);
        if (isActive && m_active && m_active->id == id) {
            m_savedVersion.reset();
            m_deletingActive = false;
            const QList<QJsonObject> ordered = orderedSummaries();
            const QString next = ordered.isEmpty() ? QString() : text(ordered.first(), "id");
            if (next.isEmpty())
                createNote();
            else
                open(next);
        }
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        const auto* api = dynamic_cast<const BackendClientError*>(&e);
        if (api && api->statusCode() == 401) resetWorkspace();
        const QString message = api ? api->message() : QString::fromUtf8(e.what());
        m_error = message.isEmpty() ? QStringLiteral("Не удалось удалить заметку") : message;
    }
    m_deletingNoteId.clear();
    m_deletingActive = false;
    Q_EMIT changed();
}

void NotesWorkspace::markChanged() {
    m_dirty = true;
    m_lastChangeMs = m_services.clock().nowMs();
    scheduleAutosave();
    scheduleJournal();
    Q_EMIT changed();
}

void NotesWorkspace::updateDocument(const kiv::Document& document) {
    if (!m_active) return;
    m_active->document = document;
    markChanged();
}

void NotesWorkspace::updateEditorDocument(const kiv::EditorDocument& document) {
    if (!m_active || !document.valid()) return;
    if (!m_hostBuilt) {
        m_hostBuilt = true;
        if (document.version() == m_active->document.version) return;
    }
    if (document.version() == m_active->document.version &&
        document.id() == QString::fromStdString(m_active->document.id))
        return;
    updateDocument(document.document());
}

QVariant NotesWorkspace::notePreview(const QString& rawId) const {
    const QString id = rawId.trimmed();
    if (id.isEmpty()) return {};
    if (m_active && m_active->id == id) {
        const QString preview = service::notePreview(m_active->document);
        return QVariantMap{{"id", id},
                           {"title", service::shownTitle(m_active->title, m_active->document)},
                           {"preview", preview.isEmpty() ? QVariant() : QVariant(preview)}};
    }
    for (const QJsonObject& row : m_notes->rows()) {
        if (text(row, "id") != id) continue;
        QString title = text(row, "title").trimmed();
        if (title.isEmpty()) title = text(row, "preview");
        if (title.isEmpty()) title = QStringLiteral("Без названия");
        const QString preview = text(row, "preview");
        return QVariantMap{{"id", id},
                           {"title", title},
                           {"preview", preview.isEmpty() ? QVariant() : QVariant(preview)}};
    }
    return {};
}

void NotesWorkspace::updateTitle(const QString& title) {
    if (!m_active || m_active->title == title) return;
    m_active->title = title;
    markChanged();
    refreshModel();
}

void NotesWorkspace::scheduleAutosave() {
    cancelAutosave();
    if (!m_active || m_deletingActive || !authenticated()) return;
    if (m_conflicts.count(m_active->id)) return;
    if (m_active->isNew && !hasContent(*m_active)) return;
    const std::shared_ptr<bool> alive = m_alive;
    m_cancelAutosave = service::later(m_services.clock(), kAutosaveDelayMs, [this, alive] {
        if (!*alive) return;
        m_cancelAutosave = {};
        saveActiveNote();
    });
}

void NotesWorkspace::cancelAutosave() {
    if (m_cancelAutosave) std::exchange(m_cancelAutosave, {})();
}

void NotesWorkspace::scheduleJournal() {
    if (m_cancelJournal) return;  // the pending write will take this change too
    const std::shared_ptr<bool> alive = m_alive;
    m_cancelJournal = service::later(m_services.clock(), kJournalDelayMs, [this, alive] {
        if (!*alive) return;
        m_cancelJournal = {};
        writeJournal();
    });
}

void NotesWorkspace::writeJournal() {
    if (m_cancelJournal) std::exchange(m_cancelJournal, {})();
    if (!m_active || (!m_dirty && m_saved)) return;
    if (!hasContent(*m_active)) return;
    const QString user = m_services.userId();
    if (user.isEmpty()) return;
    JournalEntry entry;
    entry.userId = user;
    entry.noteId = m_active->id;
    entry.title = m_active->title;
    entry.baseVersion = m_active->isNew ? std::nullopt : m_savedVersion;
    entry.changedAtMs = m_lastChangeMs ? m_lastChangeMs : m_services.clock().nowMs();
    // The content of a long note takes a while to write out: the journal's thread makes it from
    // this version of the document (a value that shares its blocks, never changed in place).
    m_services.journal().writeLater(
        std::move(entry),
        [document = m_active->document, entities = service::normalizeEntities(m_active->entities),
         mood = m_active->mood, now = m_services.clock().nowMs()] {
            const FrozenClock clock(now);
            return service::serializeNoteContent(document, entities, mood, clock);
        });
}

void NotesWorkspace::flush() {
    if (!m_active) return;
    if (m_cancelAutosave || (m_dirty && m_saved) || (m_active->isNew && hasContent(*m_active))) {
        writeJournal();
        save(true);
    }
}

QVariantList NotesWorkspace::searchNotes(const QString& query) const {
    const QString q = query.trimmed().toLower();
    QList<QJsonObject> candidates;
    for (int i = 0; i < m_notes->rowCount(); ++i) candidates.push_back(m_notes->rows()[i]);
    if (m_active && m_active->isNew) {
        QJsonObject draft{{"id", m_active->id},
                          {"title", service::shownTitle(m_active->title, m_active->document)}};
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const QJsonObject& c) { return text(c, "id") == m_active->id; });
        if (it != candidates.end())
            *it = draft;
        else
            candidates.push_back(draft);
    }
    QVariantList out;
    for (const QJsonObject& c : candidates) {
        if (!q.isEmpty() && !text(c, "title").trimmed().toLower().contains(q)) continue;
        QString title = text(c, "title").trimmed();
        if (title.isEmpty()) title = text(c, "preview");
        if (title.isEmpty()) title = QStringLiteral("Без названия");
        out.push_back(QVariantMap{{"id", text(c, "id")}, {"title", title}});
        if (out.size() == 8) break;
    }
    return out;
}

void NotesWorkspace::refreshSession() {
    m_retrying = true;
    m_session->refetch();
    if (m_list) m_list->refetch();
    Q_EMIT changed();
}

void NotesWorkspace::refreshNotes() {
    if (authenticated() && m_list && !m_list->fetching()) m_list->refetch();
}

void NotesWorkspace::fetchMoreNotes() {
    if (!hasMoreNotes()) return;
    [](service::QueryClient* cache, service::BackendClient* backend) -> QCoro::Task<> {
        try {
            co_await service::fetchNextNotesPage(*cache, *backend, QString());
        } catch (...) {
            // The list keeps its pages; the next request tries again.
        }
    }(&m_services.cache(), &m_services.backend());
}

void NotesWorkspace::connectToYandex() {
    QDesktopServices::openUrl(QUrl(m_services.backend().getYandexAuthUrl()));
}

void NotesWorkspace::loadServerVersion() {
    if (!m_active) return;
    const auto it = m_conflicts.find(m_active->id);
    if (it == m_conflicts.end()) return;
    const std::optional<QJsonObject> record = it->second;
    const QString id = m_active->id;
    m_conflicts.erase(it);
    m_services.journal().remove(m_services.userId(), id);
    setError({});
    if (!record) {
        open(id);
        return;
    }
    EditableNote note = service::noteFromRecord(*record, m_services.clock());
    note.isNew = false;
    note.version = numberOf(*record, "version");
    note.updatedAt = text(*record, "updatedAt");
    m_savedVersion = note.version;
    m_lastSavedAt = *note.updatedAt;
    EditableNote saved = note;
    activate(std::move(note), id + ':' + m_lastSavedAt, std::move(saved));
}

void NotesWorkspace::keepMine() {
    if (!m_active) return;
    const auto it = m_conflicts.find(m_active->id);
    if (it == m_conflicts.end()) return;
    if (it->second) {
        m_savedVersion = numberOf(*it->second, "version");
        m_active->version = m_savedVersion;
    }
    m_conflicts.erase(it);
    m_dirty = true;
    setError({});
    saveActiveNote();
}

void NotesWorkspace::offerRecovery() {
    if (m_recoveryChecked || !listFetchedIdle()) return;
    const QString user = m_services.userId();
    if (user.isEmpty()) return;
    m_recoveryChecked = true;
    const QList<QJsonObject> all = summaries();
    for (const JournalEntry& entry : m_services.journal().entries(user)) {
        if (m_services.saves().busy(entry.noteId)) continue;  // still on its way to the service
        const auto summary = std::find_if(all.begin(), all.end(), [&](const QJsonObject& s) {
            return text(s, "id") == entry.noteId;
        });
        if (summary != all.end()) {
            const double serverVersion = numberOf(*summary, "version").value_or(0);
            const bool serverMoved = serverVersion > entry.baseVersion.value_or(0);
            if (serverMoved && isoMs(text(*summary, "updatedAt")) >= entry.changedAtMs) {
                m_services.journal().remove(user, entry.noteId);  // the service holds newer text
                continue;
            }
        }
        m_recovery = entry;
        Q_EMIT changed();
        return;
    }
}

void NotesWorkspace::restoreRecovery() {
    if (!m_recovery) return;
    const JournalEntry entry = *std::exchange(m_recovery, std::nullopt);
    flush();
    restoreDetached(this, entry);
}

QCoro::Task<> NotesWorkspace::restoreDetached(NotesWorkspace* self, JournalEntry entry) {
    {
        const std::shared_ptr<bool> alive = self->m_alive;
        EditableNote restored = service::noteFromRecord(
            QJsonObject{{"id", entry.noteId}, {"title", entry.title}, {"content", entry.content}},
            self->m_services.clock());
        restored.title = entry.title;
        if (entry.baseVersion) {
            co_await self->openNote(entry.noteId);
            if (!*alive) co_return;
        }
        if (self->m_active && self->m_active->id == entry.noteId && !self->m_active->isNew) {
            // The journal's text goes over the service's current version: the user chose it.
            restored.isNew = false;
            restored.version = self->m_savedVersion;
            restored.updatedAt = self->m_active->updatedAt;
            auto saved = self->m_saved;
            self->activate(
                std::move(restored),
                entry.noteId + QStringLiteral(":restored:") + QString::number(entry.changedAtMs),
                std::move(saved));
        } else {
            restored.isNew = true;
            restored.version.reset();
            self->m_savedVersion.reset();
            self->activate(std::move(restored), entry.noteId + QStringLiteral(":draft"),
                           std::nullopt);
        }
        self->m_lastChangeMs = entry.changedAtMs;
        self->markChanged();
    }
}

void NotesWorkspace::discardRecovery() {
    if (!m_recovery) return;
    m_services.journal().remove(m_recovery->userId, m_recovery->noteId);
    m_recovery.reset();
    Q_EMIT changed();
}

// --- entities and mood -------------------------------------------------------------------------

QJsonArray NotesWorkspace::entitiesCatalog() const {
    return m_entities ? service::normalizeEntities(m_entities->json()) : QJsonArray();
}

QJsonArray NotesWorkspace::entityCategories() const {
    return m_categories
               ? service::orderCategories(service::normalizeCategories(m_categories->json()))
               : QJsonArray();
}

QJsonArray NotesWorkspace::activeEntities() const {
    return m_active ? service::normalizeEntities(m_active->entities) : QJsonArray();
}

namespace {

// The entities a listed note carries: the open note's own for the open note.
QJsonArray entitiesOfRow(const QJsonObject& row, const std::optional<EditableNote>& active) {
    if (active && !active->isNew && text(row, "id") == active->id)
        return service::normalizeEntities(active->entities);
    return service::normalizeEntities(row.value(QStringLiteral("entities")));
}

}  // namespace

QJsonArray NotesWorkspace::allKnownEntities() const {
    QJsonArray all = entitiesCatalog();
    for (const QJsonObject& row : summaries())
        for (const QJsonValue e : entitiesOfRow(row, m_active)) all.append(e);
    if (m_active)
        for (const QJsonValue e : m_active->entities) all.append(e);
    return service::normalizeEntities(all);
}

std::map<QString, QStringList> NotesWorkspace::entityNoteIds() const {
    std::map<QString, QStringList> out;
    const auto add = [&out](const QJsonArray& entities, const QString& id) {
        for (const QJsonValue e : entities) {
            QStringList& ids = out[service::entityKey(e.toObject())];
            if (!ids.contains(id)) ids.push_back(id);
        }
    };
    for (const QJsonObject& row : summaries()) add(entitiesOfRow(row, m_active), text(row, "id"));
    if (m_active && m_active->isNew)
        add(service::normalizeEntities(m_active->entities), m_active->id);
    return out;
}

std::optional<QJsonObject> NotesWorkspace::addEntityLink(const QJsonObject& input) {
    if (!m_active) return std::nullopt;
    QString type = text(input, "type");
    if (!service::isEntityType(type)) type = QStringLiteral("other");
    const QString id = text(input, "id").trimmed();
    QString name = service::collapseSpaces(text(input, "name"));
    // A note without a title is shown as "Без названия" everywhere; linking it under that name
    // keeps the link instead of refusing it for its blank name.
    if (name.isEmpty() && type == QLatin1String("note") && !id.isEmpty())
        name = QStringLiteral("Без названия");
    if (name.isEmpty()) return std::nullopt;
    const QString categoryId = text(input, "categoryId").trimmed();
    QJsonObject probe{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    if (!id.isEmpty()) probe.insert(QStringLiteral("id"), id);
    if (!categoryId.isEmpty()) probe.insert(QStringLiteral("categoryId"), categoryId);
    QJsonObject entity;
    if (const std::optional<QJsonObject> found = service::findEntity(entitiesCatalog(), probe)) {
        entity = *found;
    } else {
        const bool noteLink = type == QLatin1String("note") && !id.isEmpty();
        entity = probe;
        entity.insert(
            QStringLiteral("id"),
            noteLink ? id
                     : service::newCatalogueId(QStringLiteral("entity"), m_services.clock().nowMs(),
                                               m_services.random().base36(5)));
        if (type != QLatin1String("note"))
            service::addEntityToCatalogue(m_services.cache(), m_services.backend(), entity);
    }
    const QString key = service::entityKey(entity);
    const bool carried =
        std::any_of(m_active->entities.begin(), m_active->entities.end(),
                    [&](const QJsonValue& e) { return service::entityKey(e.toObject()) == key; });
    if (!carried) {
        m_active->entities.append(entity);
        markChanged();
        Q_EMIT entitiesChanged();
    }
    return entity;
}

void NotesWorkspace::removeEntityLink(const QString& id) {
    if (!m_active) return;
    QString key;
    for (const QJsonValue e : m_active->entities)
        if (text(e.toObject(), "id") == id) key = service::entityKey(e.toObject());
    if (key.isNull()) return;
    QJsonArray kept;
    for (const QJsonValue e : m_active->entities)
        if (service::entityKey(e.toObject()) != key) kept.append(e);
    m_active->entities = kept;
    markChanged();
    Q_EMIT entitiesChanged();
}

QCoro::Task<std::optional<QJsonObject>> NotesWorkspace::createEntityCategory(QString name) {
    co_return co_await service::createCategory(m_services.cache(), m_services.backend(),
                                               std::move(name), m_services.clock(),
                                               m_services.random());
}

void NotesWorkspace::setMood(const std::optional<QJsonObject>& mood) {
    if (!m_active) return;
    const std::optional<QJsonObject> clean =
        mood ? service::normalizeMood(QJsonValue(*mood), m_services.clock()) : std::nullopt;
    m_active->mood = clean;
    if (!m_active->isNew)
        service::applyNoteMoodSet(m_services.cache(), m_active->id,
                                  clean ? QJsonValue(*clean) : QJsonValue(QJsonValue::Null));
    markChanged();
    Q_EMIT entitiesChanged();
}

std::optional<QJsonObject> NotesWorkspace::activeMood() const {
    return m_active ? m_active->mood : std::nullopt;
}

QVariant NotesWorkspace::moodValue() const {
    const auto mood = activeMood();
    return mood ? QVariant(mood->toVariantMap()) : QVariant();
}

QVariant NotesWorkspace::linkEntity(const QVariantMap& input) {
    const auto entity = addEntityLink(QJsonObject::fromVariantMap(input));
    return entity ? QVariant(entity->toVariantMap()) : QVariant();
}

void NotesWorkspace::updateMood(const QVariant& mood) {
    const QJsonValue value = QJsonValue::fromVariant(mood);
    setMood(value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt);
}

// --- the address ------------------------------------------------------------------------------

void NotesWorkspace::addressToNote() {
    ViewContext* view = m_services.navigation();
    const QString id = view->noteId();
    if (id.isEmpty()) {
        m_pendingOpen.clear();
        return;
    }
    if (!authenticated() || id == m_loadingNoteId) return;
    if (m_active && !m_active->isNew && m_active->id == id) {
        m_pendingOpen.clear();
        return;
    }
    if (m_pendingOpen == id) return;
    m_pendingOpen = id;
    flush();
    openFromAddress(this, id);
}

void NotesWorkspace::noteToAddress() {
    if (!m_active) {
        m_draftId.clear();
        return;
    }
    if (m_active->isNew) {
        m_draftId = m_active->id;
        return;
    }
    const bool justSaved = m_draftId == m_active->id;
    m_draftId.clear();
    ViewContext* view = m_services.navigation();
    if (!m_pendingOpen.isEmpty()) {
        if (m_pendingOpen == m_active->id) m_pendingOpen.clear();
        return;
    }
    const QString named = view->noteId();
    if (!named.isEmpty() && named != m_active->id)
        view->setNoteId(m_active->id, false);
    else if (justSaved && named.isEmpty())
        view->setNoteId(m_active->id, true);
}

}  // namespace kiv::views
