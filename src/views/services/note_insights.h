#pragma once

// The note's details and its AI insights: whether the details are open, the AI run that opening
// them starts (once per shown note, again only after a failure), and everything the details
// sheet shows about the active note.

#include <QtQml/qqmlregistration.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include <qcoro/qcorotask.h>
#include "base/abort.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kiv::views {

class AppServices;
class NotesWorkspace;

class NoteInsights final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace controller")

    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY detailsOpenChanged)
    // AI state of the shown note.
    Q_PROPERTY(bool aiInsightsRequested READ aiInsightsRequested NOTIFY aiChanged)
    Q_PROPERTY(bool aiLoading READ aiLoading NOTIFY aiChanged)
    Q_PROPERTY(QString aiError READ aiError NOTIFY aiChanged)
    /// The status card's text ("" when the card is hidden).
    Q_PROPERTY(QString statusText READ statusText NOTIFY aiChanged)
    /// The run's analysis, else the cached one of this note; empty without either. Members:
    /// summary, keywords (8 at most), questions (3 at most), moodInsight, modelLine,
    /// suggestions ({key, emoji, name, typeLabel, reason}).
    Q_PROPERTY(QVariantMap analysis READ analysis NOTIFY aiChanged)
    /// Similar notes of the run: {noteId, title, preview, percent}.
    Q_PROPERTY(QVariantList relatedNotes READ relatedNotes NOTIFY aiChanged)
    // The note itself.
    Q_PROPERTY(QString wordsValue READ wordsValue NOTIFY noteChanged)
    Q_PROPERTY(QString wordsLabel READ wordsLabel NOTIFY noteChanged)
    Q_PROPERTY(QString charactersValue READ charactersValue NOTIFY noteChanged)
    Q_PROPERTY(QString charactersLabel READ charactersLabel NOTIFY noteChanged)
    Q_PROPERTY(QString readingText READ readingText NOTIFY noteChanged)
    Q_PROPERTY(QString sessionText READ sessionText NOTIFY sessionTick)
    /// The note's date line; a draft's is now, so it follows the sheet's clock.
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateTextChanged)
    Q_PROPERTY(QString entitiesText READ entitiesText NOTIFY noteChanged)
    /// {emoji, name} per entity of the note.
    Q_PROPERTY(QVariantList entityChips READ entityChips NOTIFY noteChanged)
    /// {noteId, title} of the notes it links to.
    Q_PROPERTY(QVariantList linkedNotes READ linkedNotes NOTIFY noteChanged)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY noteChanged)

public:
    NoteInsights(AppServices& services, NotesWorkspace& workspace, QObject* parent = nullptr);
    /// Cancels a running run.
    ~NoteInsights() override;

    [[nodiscard]] bool detailsOpen() const { return m_detailsOpen; }
    [[nodiscard]] bool aiInsightsRequested() const { return m_requested; }
    [[nodiscard]] bool aiLoading() const { return m_loading; }
    [[nodiscard]] QString aiError() const { return m_error; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QVariantMap analysis() const;
    [[nodiscard]] QVariantList relatedNotes() const;
    [[nodiscard]] QString wordsValue() const;
    [[nodiscard]] QString wordsLabel() const;
    [[nodiscard]] QString charactersValue() const;
    [[nodiscard]] QString charactersLabel() const;
    [[nodiscard]] QString readingText() const;
    [[nodiscard]] QString sessionText() const;
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString entitiesText() const;
    [[nodiscard]] QVariantList entityChips() const;
    [[nodiscard]] QVariantList linkedNotes() const;
    [[nodiscard]] QString deleteText() const;
    /// Ids of the run's similar notes (the hint does not propose them again).
    [[nodiscard]] QStringList relatedNoteIds() const;

    /// Opens the details; starts an AI run when the storage is connected, none runs, and none
    /// was started for this note yet or the last one failed.
    Q_INVOKABLE void openDetails();
    Q_INVOKABLE void closeDetails();
    /// "Скрыть" on a suggested entity: its card goes until the note changes.
    Q_INVOKABLE void hideSuggestion(const QString& key);
    /// "Добавить" on a suggested entity: links an entity of the suggestion's name and type to
    /// the note (found in the catalogue or made there). The card goes only when something was
    /// linked; gives whether it was.
    Q_INVOKABLE bool addSuggestion(const QString& key);
    /// "Связать" on a similar note of the run: links it as an entity of type "note" with the
    /// match's id and title and removes its row; gives whether it was linked.
    Q_INVOKABLE bool linkRelated(const QString& noteId);
    /// Takes a similar note out of the run's list (the hint linked it meanwhile).
    void dropRelated(const QString& noteId);

    /// The AI run: saves the note first when it is dirty and waits for that save, then asks for
    /// the analysis and similar notes. Does nothing without an active note, while a run is in
    /// progress or when the storage is not connected. A note change cancels it quietly.
    QCoro::Task<> run();

    /// How often the session length is brought up to date while the details are open.
    static constexpr qint64 kTickMs = 1000;

Q_SIGNALS:
    void detailsOpenChanged();
    void aiChanged();
    void noteChanged();
    void sessionTick();
    void dateTextChanged();

private:
    void onActiveChanged();
    void setDetailsOpen(bool open);
    void scheduleTick();
    void refreshDateText();
    [[nodiscard]] bool connected() const;
    [[nodiscard]] std::optional<QJsonObject> shownAnalysis() const;

    AppServices& m_services;
    NotesWorkspace& m_workspace;
    QString m_noteId;
    qint64 m_sessionStartedAt = 0;
    QString m_dateText;  // as last announced
    bool m_detailsOpen = false;
    bool m_requested = false;
    bool m_loading = false;
    QString m_error;
    std::optional<QJsonObject> m_analysis;
    QJsonArray m_related;
    std::set<QString> m_hidden;                // suggested-entity keys hidden here
    std::shared_ptr<AbortController> m_abort;  // the current run's
    std::function<void()> m_cancelTick;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
