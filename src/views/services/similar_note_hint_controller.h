#pragma once

// While the user writes, proposes one earlier note that the AI service finds similar to the
// text: 800 ms after the text last changed, for a saved note of at least 40 characters, and only
// when the text moved far enough from the last one searched for. Each pair of notes is proposed
// once while the note page exists.

#include "model/document/document.h"

#include <QtQml/qqmlregistration.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kiv::views {

class AppServices;
class NoteInsights;
class NotesWorkspace;

class SimilarNoteHintController final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace controller")

    Q_PROPERTY(bool shown READ shown NOTIFY hintChanged)
    Q_PROPERTY(QString noteId READ noteId NOTIFY hintChanged)
    /// The match's title, or "Без названия".
    Q_PROPERTY(QString title READ title NOTIFY hintChanged)
    Q_PROPERTY(QString preview READ preview NOTIFY hintChanged)
    /// "72%".
    Q_PROPERTY(QString percent READ percent NOTIFY hintChanged)
    /// Another layer that silences the hint is open (entity picker, formatting sheet, interface
    /// settings); the details sheet counts by itself.
    Q_PROPERTY(bool blocked READ blocked WRITE setBlocked NOTIFY blockedChanged)

public:
    SimilarNoteHintController(AppServices& services, NotesWorkspace& workspace,
                              NoteInsights& insights, QObject* parent = nullptr);
    ~SimilarNoteHintController() override;

    [[nodiscard]] bool shown() const { return !m_pair.isEmpty(); }
    [[nodiscard]] QString noteId() const {
        return m_match.value(QStringLiteral("noteId")).toString();
    }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString preview() const;
    [[nodiscard]] QString percent() const;
    [[nodiscard]] bool blocked() const { return m_blocked; }
    void setBlocked(bool blocked);

    /// The window lost or gained focus, the page's visibility changed, Escape, or no place to
    /// show it: the hint goes (its pair stays proposed).
    Q_INVOKABLE void hide();
    /// "×": the hint goes for good.
    Q_INVOKABLE void close();
    /// "Связать": links the proposed note to the open one (an entity of type "note" with its id
    /// and title), takes it out of the details' similar notes, and the hint goes for good.
    Q_INVOKABLE void link();

    static constexpr qint64 kDebounceMs = 800;
    static constexpr int kMinChars = 40;
    static constexpr int kLimit = 3;

Q_SIGNALS:
    void hintChanged();
    void blockedChanged();

private:
    void onNoteChanged();
    void onDebounced();
    void evaluate();
    [[nodiscard]] bool enabled() const;
    QCoro::Task<> search(QString noteId, QString text);
    void choose(const QString& noteId, const QJsonArray& matches);
    void show(const QJsonObject& match, const QString& pair);

    AppServices& m_services;
    NotesWorkspace& m_workspace;
    NoteInsights& m_insights;
    QString m_noteId;
    std::optional<kiv::Document> m_document;  // the open note's document as last seen
    QString m_debounced;                      // the text 800 ms after it last changed
    std::map<QString, QString> m_lastQuery;   // note id -> text last searched for
    QString m_query;                          // the text of the search under way or last made
    QString m_pair;                           // the pair on screen ("" when hidden)
    QJsonObject m_match;
    std::set<QString> m_shownPairs;
    bool m_blocked = false;
    std::function<void()> m_cancelDebounce;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
