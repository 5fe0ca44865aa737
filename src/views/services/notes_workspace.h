#pragma once

// The data side of the notes page: the storage session, the note list, the one note being
// edited, its dirty state and its saves, opening, creating and deleting notes, the local journal
// and the address's "noteId".

#include "editor/surface/editor_document.h"
#include "service/http/api_error.h"
#include "views/services/app_services.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace kiv::views {

/// The note list as the views show it: the loaded summaries with the open note laid over them.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace")
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, PreviewRole, UpdatedAtRole, ActiveRole };
    Q_ENUM(Role)
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// Replaces the rows (one reset) when they differ.
    void setRows(QList<QJsonObject> rows, const QString& activeId);
    [[nodiscard]] const QList<QJsonObject>& rows() const { return m_rows; }

private:
    QList<QJsonObject> m_rows;
    QString m_activeId;
};

class NotesWorkspace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace controller")
public:
    enum class SessionStatus { Checking, Connected, Disconnected, ServerError };
    Q_ENUM(SessionStatus)
    enum class PageState { ShowSkeleton, ShowServerError, ShowStorage, ShowNote };
    Q_ENUM(PageState)
    enum class SaveStatus { Offline, Error, Dirty, Saved };
    Q_ENUM(SaveStatus)

private:
    Q_PROPERTY(SessionStatus sessionStatus READ sessionStatus NOTIFY changed)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY changed)
    Q_PROPERTY(QString storageMode READ storageMode NOTIFY changed)
    Q_PROPERTY(QVariantMap serverError READ serverError NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
    Q_PROPERTY(PageState pageState READ pageState NOTIFY changed)
    Q_PROPERTY(QString activeNoteId READ activeNoteId NOTIFY activeChanged)
    Q_PROPERTY(bool activeIsDraft READ activeIsDraft NOTIFY activeChanged)
    Q_PROPERTY(QString title READ title NOTIFY activeChanged)
    Q_PROPERTY(QString editorInstanceKey READ editorInstanceKey NOTIFY activeChanged)
    /// The open note's document as the editor host builds it (read when the key changes).
    Q_PROPERTY(kiv::EditorDocument activeDocument READ activeDocument NOTIFY activeChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString lastSavedAt READ lastSavedAt NOTIFY changed)
    Q_PROPERTY(QString loadingNoteId READ loadingNoteId NOTIFY changed)
    Q_PROPERTY(QString deletingNoteId READ deletingNoteId NOTIFY changed)
    Q_PROPERTY(SaveStatus saveStatus READ saveStatus NOTIFY changed)
    Q_PROPERTY(QString saveStatusText READ saveStatusText NOTIFY changed)
    Q_PROPERTY(NotesListModel* notes READ notes CONSTANT)
    Q_PROPERTY(bool loadingNotes READ loadingNotes NOTIFY changed)
    Q_PROPERTY(bool hasMoreNotes READ hasMoreNotes NOTIFY changed)
    Q_PROPERTY(bool conflict READ conflict NOTIFY changed)
    Q_PROPERTY(bool recoveryOffered READ recoveryOffered NOTIFY changed)
    Q_PROPERTY(QString recoveryText READ recoveryText NOTIFY changed)
    /// The open note's mood (an object) or null.
    Q_PROPERTY(QVariant mood READ moodValue NOTIFY entitiesChanged)

public:
    NotesWorkspace(AppServices& services, QObject* parent = nullptr);
    /// Sends the pending save and writes the journal: the page going away loses nothing.
    ~NotesWorkspace() override;

    [[nodiscard]] AppServices& services() const { return m_services; }

    // State.
    [[nodiscard]] SessionStatus sessionStatus() const;
    [[nodiscard]] bool authenticated() const;
    [[nodiscard]] QString storageMode() const;
    [[nodiscard]] std::optional<service::ServerFault> serverFault() const;
    [[nodiscard]] QVariantMap serverError() const;
    [[nodiscard]] bool retrying() const { return m_retrying; }
    [[nodiscard]] PageState pageState() const;
    [[nodiscard]] const std::optional<service::EditableNote>& activeNote() const {
        return m_active;
    }
    [[nodiscard]] QString activeNoteId() const { return m_active ? m_active->id : QString(); }
    [[nodiscard]] bool activeIsDraft() const { return m_active && m_active->isNew; }
    [[nodiscard]] QString title() const { return m_active ? m_active->title : QString(); }
    [[nodiscard]] QString editorInstanceKey() const { return m_editorKey; }
    [[nodiscard]] kiv::EditorDocument activeDocument() const {
        return m_active ? kiv::EditorDocument(m_active->document) : kiv::EditorDocument();
    }
    [[nodiscard]] bool isDirty() const;
    [[nodiscard]] bool canSave() const { return m_active && authenticated(); }
    [[nodiscard]] bool saving() const;
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString lastSavedAt() const { return m_lastSavedAt; }
    [[nodiscard]] QString loadingNoteId() const { return m_loadingNoteId; }
    [[nodiscard]] QString deletingNoteId() const { return m_deletingNoteId; }
    [[nodiscard]] SaveStatus saveStatus() const;
    [[nodiscard]] QString saveStatusText() const;
    [[nodiscard]] NotesListModel* notes() const { return m_notes.get(); }
    [[nodiscard]] bool loadingNotes() const;
    [[nodiscard]] bool hasMoreNotes() const;
    [[nodiscard]] bool conflict() const;
    [[nodiscard]] bool recoveryOffered() const { return m_recovery.has_value(); }
    [[nodiscard]] QString recoveryText() const;
    /// The summaries of every loaded page, in the service's order.
    [[nodiscard]] QList<QJsonObject> summaries() const;
    /// A draft has content when its title or any block has text, or it carries an entity or a mood.
    static bool hasContent(const service::EditableNote& note);

    // Entities and mood of the open note (`entitiesChanged` tells of every change here).
    /// The user's catalogue as the service keeps it, normalised; empty until it is read.
    [[nodiscard]] QJsonArray entitiesCatalog() const;
    /// The categories, default ones first, then by name (Russian, base strength).
    [[nodiscard]] QJsonArray entityCategories() const;
    /// The open note's entities (empty without one).
    [[nodiscard]] QJsonArray activeEntities() const;
    /// The catalogue, the entities of every listed note and those of the open note, normalised.
    [[nodiscard]] QJsonArray allKnownEntities() const;
    /// For every entity key, the ids of the listed notes (and the draft) that carry it. O(notes).
    [[nodiscard]] std::map<QString, QStringList> entityNoteIds() const;
    /// Links an entity (`id` optional, `name`, `type`, `categoryId` optional) to the open note:
    /// found in the catalogue by id, else by key, else made (and added to the catalogue unless it
    /// is a note). A note link without a title is named "Без названия". Gives the linked entity
    /// (also when the note already carried it), or nothing for an empty name or no open note.
    std::optional<QJsonObject> addEntityLink(const QJsonObject& input);
    /// Unlinks the open note's entity `id` and every other one of the same key.
    void removeEntityLink(const QString& id);
    /// Creates (or finds, by Russian-lower-cased name) a category. Fails with the service's
    /// error when the service refused it; the category list then holds only what is stored.
    QCoro::Task<std::optional<QJsonObject>> createEntityCategory(QString name);
    /// Sets the open note's mood (normalised; none clears it); the list shows it at once.
    void setMood(const std::optional<QJsonObject>& mood);
    [[nodiscard]] std::optional<QJsonObject> activeMood() const;
    [[nodiscard]] QVariant moodValue() const;
    /// `addEntityLink` for the views: the entity as a map, or null when nothing was linked.
    Q_INVOKABLE QVariant linkEntity(const QVariantMap& input);
    Q_INVOKABLE void unlinkEntity(const QString& id) { removeEntityLink(id); }
    /// `setMood` for the views: an object, or null to clear.
    Q_INVOKABLE void updateMood(const QVariant& mood);

    // Operations.
    Q_INVOKABLE void createNote();
    QCoro::Task<> openNote(QString id);
    Q_INVOKABLE void open(const QString& id);
    /// Sends the active note now when it may be saved and differs from what was last saved.
    Q_INVOKABLE void saveActiveNote();
    QCoro::Task<> deleteNote(QString id);
    Q_INVOKABLE void remove(const QString& id);
    void updateDocument(const kiv::Document& document);
    /// The editor host's document after a change. The first one after the editor was built is
    /// the note's own document and changes nothing.
    Q_INVOKABLE void updateEditorDocument(const kiv::EditorDocument& document);
    /// The note-link preview: `{id, title, preview}` of the open note or a listed one, else null.
    Q_INVOKABLE QVariant notePreview(const QString& id) const;
    Q_INVOKABLE void updateTitle(const QString& title);
    /// Up to 8 notes whose title holds `query` (lower-cased, trimmed), each `{id, title}`.
    Q_INVOKABLE QVariantList searchNotes(const QString& query) const;
    Q_INVOKABLE void refreshSession();
    Q_INVOKABLE void refreshNotes();
    Q_INVOKABLE void fetchMoreNotes();
    Q_INVOKABLE void connectToYandex();
    /// Sends the pending save at once and writes the journal (teardown, sign-out, closing).
    Q_INVOKABLE void flush();

    /// After a version conflict: the service's version replaces the open text.
    Q_INVOKABLE void loadServerVersion();
    /// After a version conflict, once the user confirmed: the open text is saved over the
    /// service's version.
    Q_INVOKABLE void keepMine();
    /// Brings back the journal's text offered at start.
    Q_INVOKABLE void restoreRecovery();
    Q_INVOKABLE void discardRecovery();

    static constexpr qint64 kAutosaveDelayMs = 600;
    static constexpr qint64 kJournalDelayMs = 500;

public:
    /// What the last session and list requests failed with.
    struct Faults;

Q_SIGNALS:
    void changed();
    void activeChanged();
    /// The catalogue, the categories, the listed notes or the open note's entities or mood.
    void entitiesChanged();

private:
    static QCoro::Task<> openDetached(NotesWorkspace* self, QString id);
    static QCoro::Task<> deleteDetached(NotesWorkspace* self, QString id);
    static QCoro::Task<> openFromAddress(NotesWorkspace* self, QString id);
    static QCoro::Task<> restoreDetached(NotesWorkspace* self, JournalEntry entry);
    void evaluate();
    void chooseActiveNote();
    void addressToNote();
    void noteToAddress();
    void activate(service::EditableNote note, QString editorKey,
                  std::optional<service::EditableNote> saved);
    void resetWorkspace();
    void markChanged();
    /// `saveActiveNote`; `now`: the save goes out before this returns (see SaveRequest::now).
    void save(bool now);
    void scheduleAutosave();
    void cancelAutosave();
    void scheduleJournal();
    void writeJournal();
    void onSaveFinished(const SaveOutcome& outcome);
    void offerRecovery();
    void refreshModel();
    void setError(QString error);
    /// Whether two states of a note would be stored as the same text. Walks shared blocks
    /// instead of writing the note out, so a save of a long note costs the UI thread little.
    [[nodiscard]] bool sameContent(const service::EditableNote& a,
                                   const service::EditableNote& b) const;
    [[nodiscard]] QList<QJsonObject> orderedSummaries() const;
    [[nodiscard]] bool listFetchedIdle() const;

    AppServices& m_services;
    std::shared_ptr<Faults> m_faults;
    std::unique_ptr<service::Query> m_session;
    std::unique_ptr<service::Query> m_list;
    std::unique_ptr<service::Query> m_entities;
    std::unique_ptr<service::Query> m_categories;
    std::unique_ptr<NotesListModel> m_notes;
    std::optional<service::EditableNote> m_active;
    std::optional<service::EditableNote> m_saved;  // the open note as the service last stored it
    std::optional<double> m_savedVersion;
    std::optional<service::EditableNote> m_submittedNote;  // the last save handed to the queue
    bool m_dirty = false;
    QString m_editorKey;
    QString m_lastSavedAt;
    QString m_loadingNoteId;
    QString m_deletingNoteId;
    bool m_deletingActive = false;
    QString m_error;
    bool m_retrying = false;
    QString m_pendingOpen;
    QString m_draftId;
    qint64 m_lastChangeMs = 0;
    std::function<void()> m_cancelAutosave;
    std::function<void()> m_cancelJournal;
    std::map<QString, std::optional<QJsonObject>> m_conflicts;  // note id -> service's record
    std::optional<JournalEntry> m_recovery;
    bool m_recoveryChecked = false;
    bool m_hostBuilt = false;  // the editor host has reported the document it was built from
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
