/*
 * Drives a three-step mood entry: state, current activities, planned activities. setWorkspace
 * copies the active note's mood into local fields, the steps edit only those copies, and save()
 * builds one object from them and hands it to the workspace. Saved activities are watched from the
 * first step forward on, and each change of the query, the step or the chosen tags runs
 * refreshOptions, which refills the two activity models. Most edits end in changed(), which covers
 * all the controller's plain values.
 */
#include "views/services/mood_dialog.h"

#include "service/cache/catalogue.h"
#include "service/cache/query_keys.h"
#include "service/clients/records.h"
#include "service/core/russian_text.h"
#include "views/services/mood_scale.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kiv::views {

namespace {

QString str(const QJsonObject& o, const char* name) {
    return o.value(QLatin1String(name)).toString();
}

QString sourceOf(const QString& source) {
    // Every source other than "custom", an empty one included, counts as a preset.
    return source == QLatin1String("custom") ? QStringLiteral("custom") : QStringLiteral("preset");
}

// The key by which two tags are the same. Trimming and lowerRu apply to the key alone, so the
// shown label keeps its spelling. The source is part of it: a preset and a custom tag with equal
// labels stay distinct.
QString identity(const QString& label, const QString& source) {
    return sourceOf(source) + QLatin1Char(':') + service::lowerRu(label.trimmed());
}

// Entries without a label dropped, the source fixed, repeats by source and label dropped.
QJsonArray normalizedTags(const QJsonArray& tags) {
    QJsonArray out;
    QSet<QString> seen;
    for (const QJsonValue v : tags) {
        const QString label = str(v.toObject(), "label").trimmed();
        if (label.isEmpty()) continue;
        const QString source = sourceOf(str(v.toObject(), "source"));
        // The first of several repeats wins, along with its spelling and its place in the order.
        if (seen.contains(identity(label, source))) continue;
        seen.insert(identity(label, source));
        out.append(
            QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("source"), source}});
    }
    return out;
}

QCoro::Task<QJsonValue> fetchActivities(service::BackendClient* backend, AbortSignal signal) {
    co_return QJsonValue(co_await backend->getMoodActivities(signal));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ActivityRowsModel

int ActivityRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ActivityRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
        case LabelRole:
            return row.label;
        case SourceRole:
            return row.source;
        case SelectedRole:
            return row.selected;
        default:
            return {};
    }
}

QHash<int, QByteArray> ActivityRowsModel::roleNames() const {
    return {{LabelRole, "label"}, {SourceRole, "source"}, {SelectedRole, "selected"}};
}

void ActivityRowsModel::setRows(QList<Row> rows) {
    if (rows == m_rows) return;
    // With an equal count only the differing rows are announced, so toggling one option does not
    // rebuild the whole list of delegates.
    if (rows.size() == m_rows.size()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == m_rows[i]) continue;
            m_rows[i] = rows[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

// ---------------------------------------------------------------------------------------------
// StepSwipe

void StepSwipe::start(double x, double y) {
    m_tracking = true;
    m_x = x;
    m_y = y;
    // The direction is open until the finger has moved far enough to judge it.
    m_axis = Axis::None;
}

bool StepSwipe::move(double x, double y) {
    if (!m_tracking) return false;
    const double dx = std::abs(x - m_x);
    const double dy = std::abs(y - m_y);
    // The axis is decided once per gesture, at the first move beyond 12 on either axis, and then
    // kept, so a scroll cannot turn into a swipe halfway. Sideways must clearly lead: dx 13 with
    // dy 11 is vertical, as 13 is below 1.2 × 11 = 13.2.
    if (m_axis == Axis::None && (dx > 12 || dy > 12))
        m_axis = dx > 1.2 * dy ? Axis::Horizontal : Axis::Vertical;
    return m_axis == Axis::Horizontal;
}

int StepSwipe::end(double x, double y) {
    if (!m_tracking) return 0;
    // Lets the release point settle the axis when no earlier move passed the threshold.
    move(x, y);
    m_tracking = false;
    if (m_axis != Axis::Horizontal) return 0;
    const double dx = x - m_x;
    const double dy = std::abs(y - m_y);
    // The whole distance is tested again, because a gesture that began sideways may have drifted
    // or come back. From the start point, dx -60 with dy 40 passes (60 ≥ 54 and 60 ≥ 48) and gives
    // 1, a step forward; with dy 55 the limit is 66 and it gives 0.
    if (std::abs(dx) < 54 || std::abs(dx) < 1.2 * dy) return 0;
    return dx < 0 ? 1 : -1;
}

// ---------------------------------------------------------------------------------------------
// MoodDialogController

MoodDialogController::MoodDialogController(QObject* parent) : QObject(parent) {
    refreshOptions();
}

// Lets a running addDetached see that the controller is gone.
MoodDialogController::~MoodDialogController() {
    *m_alive = false;
}

void MoodDialogController::setWorkspace(NotesWorkspace* workspace) {
    if (workspace == m_workspace) return;
    QObject::disconnect(m_noteConnection);
    m_workspace = workspace;
    // Everything returns to the defaults first, so a note without a mood starts at 50 and "ok" and
    // not with the previous note's entry.
    m_step = Step::State;
    m_value = 50;
    m_label = QStringLiteral("ok");
    m_current = m_planned = QJsonArray();
    m_currentNote.clear();
    m_plannedNote.clear();
    m_noteId.clear();
    if (m_workspace) {
        m_noteId = m_workspace->activeNoteId();
        if (const auto mood = m_workspace->activeMood()) {
            m_value = mood->value(QStringLiteral("value")).toInt();
            // The stored label is taken as it is and not derived from the value; it changes only
            // once setValue gets a different value.
            m_label = str(*mood, "label");
            m_current = mood->value(QStringLiteral("currentActivities")).toArray();
            m_planned = mood->value(QStringLiteral("plannedActivities")).toArray();
            m_currentNote = str(*mood, "currentNote");
            m_plannedNote = str(*mood, "plannedNote");
        }
        // The entry belongs to the note it was opened on.
        m_noteConnection = connect(m_workspace, &NotesWorkspace::activeChanged, this, [this] {
            // activeChanged may also fire while the same note stays active, so the ids are
            // compared before asking to close.
            if (m_workspace && m_workspace->activeNoteId() != m_noteId) Q_EMIT closeRequested();
        });
    }
    refreshOptions();
    Q_EMIT workspaceChanged();
    Q_EMIT changed();
}

void MoodDialogController::setValue(int value) {
    value = std::clamp(value, 0, 100);
    if (value == m_value) return;
    m_value = value;
    // Value and label change together, as buildMood writes both. An input of 120 is clamped to 100
    // before the label is looked up.
    m_label = storedMoodLabel(value);
    Q_EMIT changed();
}

QVariantMap MoodDialogController::point() const {
    return MoodScale::shownPoint(m_value);
}

QString MoodDialogController::stepTitle() const {
    switch (m_step) {
        case Step::State:
            return QStringLiteral("Состояние");
        case Step::Current:
            return QStringLiteral("Сейчас");
        case Step::Planned:
            return QStringLiteral("Сегодня");
    }
    return {};
}

QString MoodDialogController::question() const {
    if (m_step == Step::Current) return QStringLiteral("Чем занимаешься сейчас?");
    if (m_step == Step::Planned) return QStringLiteral("Чем займёшься сегодня?");
    return {};
}

QString MoodDialogController::description() const {
    if (m_step == Step::Current)
        return QStringLiteral("Отметь одно или несколько — это поможет увидеть картину.");
    if (m_step == Step::Planned)
        return QStringLiteral("Коротко наметь день — без давления, только направление.");
    return {};
}

QString MoodDialogController::notePlaceholder() const {
    if (m_step == Step::Current)
        return QStringLiteral("Что на самом деле происходит прямо сейчас?");
    if (m_step == Step::Planned)
        return QStringLiteral("На что хочешь направить сегодняшнюю энергию?");
    return {};
}

QString MoodDialogController::note() const {
    // The state step has no note of its own and reads as the current one; setNote refuses to write
    // there.
    return m_step == Step::Planned ? m_plannedNote : m_currentNote;
}

void MoodDialogController::setNote(const QString& note) {
    if (m_step == Step::State || note == this->note()) return;
    (m_step == Step::Planned ? m_plannedNote : m_currentNote) = note;
    Q_EMIT changed();
}

void MoodDialogController::setAddText(const QString& text) {
    if (text == m_addText) return;
    m_addText = text;
    Q_EMIT changed();
}

bool MoodDialogController::canAdd() const {
    // m_adding keeps a second request from starting while the first one runs.
    return m_step != Step::State && !m_adding && !m_addText.trimmed().isEmpty();
}

QString MoodDialogController::kind() const {
    return m_step == Step::Planned ? QStringLiteral("planned") : QStringLiteral("current");
}

QJsonArray& MoodDialogController::list() {
    // Returns the list itself, so callers edit the chosen tags in place. Like kind(), it treats
    // the state step as current, so callers that write check the step first.
    return m_step == Step::Planned ? m_planned : m_current;
}

QJsonArray MoodDialogController::selected(Step step) const {
    return step == Step::Planned ? m_planned : m_current;
}

void MoodDialogController::next() {
    if (m_step == Step::Planned) return;
    m_step = m_step == Step::State ? Step::Current : Step::Planned;
    // A half-typed activity and its error belong to the step being left.
    m_addText.clear();
    m_addError.clear();
    // Comes before refreshOptions, so that data the query already holds is used in the first fill.
    loadActivities();
    refreshOptions();
    Q_EMIT changed();
}

void MoodDialogController::previous() {
    if (m_step == Step::State) return;
    m_step = m_step == Step::Planned ? Step::Current : Step::State;
    m_addText.clear();
    m_addError.clear();
    refreshOptions();
    Q_EMIT changed();
}

void MoodDialogController::swipeEnd(double x, double y) {
    const int direction = m_swipe.end(x, y);
    if (direction > 0) next();
    if (direction < 0) previous();
}

void MoodDialogController::loadActivities() {
    // One watch serves both activity steps; going back and forth does not open another.
    if (m_activities || !m_workspace) return;
    AppServices& services = m_workspace->services();
    service::BackendClient* backend = &services.backend();
    const QJsonArray key = service::queryKeys::backendMoodActivities();
    m_activities.reset(services.cache().watch(
        key, [backend](AbortSignal s) { return fetchActivities(backend, std::move(s)); },
        service::queryKeys::policyFor(key)));
    connect(m_activities.get(), &service::Query::changed, this,
            &MoodDialogController::refreshOptions);
}

void MoodDialogController::toggle(const QString& label, const QString& source) {
    if (m_step == Step::State || label.trimmed().isEmpty()) return;
    const QString id = identity(label, source);
    QJsonArray& tags = list();
    QJsonArray kept;
    for (const QJsonValue v : tags)
        if (identity(str(v.toObject(), "label"), str(v.toObject(), "source")) != id) kept.append(v);
    // An unchanged size means nothing was removed, so the tag was not chosen and is added now.
    // With "Бег" in the list, toggling " Бег" of the same source removes it, and toggling again
    // puts it back trimmed.
    if (kept.size() == tags.size())
        kept.append(QJsonObject{{QStringLiteral("label"), label.trimmed()},
                                {QStringLiteral("source"), sourceOf(source)}});
    tags = kept;
    refreshOptions();
    Q_EMIT changed();
}

void MoodDialogController::addCustom() {
    if (!canAdd() || !m_workspace) return;
    // Set and announced before the request starts, so canAdd() is already false for anyone
    // reacting to the signal.
    m_adding = true;
    m_addError.clear();
    Q_EMIT changed();
    addDetached(this, m_addText.trimmed(), kind());
}

// Text and kind are taken by value because the coroutine outlives the call that started it, and
// the step may have changed by the time it resumes.
QCoro::Task<> MoodDialogController::addDetached(MoodDialogController* self, QString text,
                                                QString kind) {
    const std::shared_ptr<bool> alive = self->m_alive;
    AppServices& services = self->m_workspace->services();
    std::optional<QJsonObject> made;
    try {
        made =
            co_await service::createMoodActivity(services.cache(), services.backend(), text, kind);
    } catch (...) {
    }
    // The local copy of the flag is the only thing that may be read here until the controller is
    // known to exist.
    if (!*alive) co_return;
    self->m_adding = false;
    if (!made) {
        self->m_addError = QString::fromUtf8(kAddFailedText);
        Q_EMIT self->changed();
        co_return;
    }
    // Into the list of the step it was made for, even when the user has moved on meanwhile.
    QJsonArray& tags = kind == QLatin1String("planned") ? self->m_planned : self->m_current;
    const QString label = str(*made, "label");
    const QString source = sourceOf(str(*made, "source"));
    // The user may already have this activity among the chosen ones; a second entry would show it
    // twice.
    const bool chosen = std::any_of(tags.begin(), tags.end(), [&](const QJsonValue& v) {
        return identity(str(v.toObject(), "label"), str(v.toObject(), "source")) ==
               identity(label, source);
    });
    if (!chosen)
        tags.append(
            QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("source"), source}});
    // Clears the field only if it still holds what was sent, so text typed during the wait is
    // kept.
    if (self->m_addText.trimmed() == text) self->m_addText.clear();
    self->refreshOptions();
    Q_EMIT self->changed();
}

void MoodDialogController::refreshOptions() {
    // The state step offers no activities, so both lists are emptied.
    if (m_step == Step::State) {
        m_options->setRows({});
        m_custom->setRows({});
        return;
    }
    const QJsonArray saved =
        m_activities ? m_activities->json().toArray() : QJsonArray();  // a failed read: presets
    const QJsonArray offered = service::offerActivities(kind(), saved);
    const QJsonArray& tags = m_step == Step::Planned ? m_planned : m_current;
    // Chosen keys go into a set first, so each offered row needs one lookup to know whether it is
    // selected.
    QSet<QString> chosen;
    for (const QJsonValue v : tags)
        chosen.insert(identity(str(v.toObject(), "label"), str(v.toObject(), "source")));
    QList<ActivityRowsModel::Row> rows;
    QSet<QString> offeredIds;
    for (const QJsonValue v : offered) {
        const QJsonObject o = v.toObject();
        ActivityRowsModel::Row row{str(o, "label"), sourceOf(str(o, "source")), false};
        const QString id = identity(row.label, row.source);
        row.selected = chosen.contains(id);
        offeredIds.insert(id);
        rows.push_back(row);
    }
    m_options->setRows(std::move(rows));
    QList<ActivityRowsModel::Row> custom;
    // Chosen custom tags absent from the offer go to the second model, so they stay visible and
    // can be switched off. Those that are offered already appear in the first one, marked as
    // selected.
    for (const QJsonValue v : tags) {
        const QString label = str(v.toObject(), "label");
        const QString source = sourceOf(str(v.toObject(), "source"));
        if (source == QLatin1String("custom") && !offeredIds.contains(identity(label, source)))
            custom.push_back({label, source, true});
    }
    m_custom->setRows(std::move(custom));
}

QJsonObject MoodDialogController::buildMood() const {
    QJsonObject mood{{QStringLiteral("value"), m_value},
                     {QStringLiteral("label"), m_label},
                     {QStringLiteral("currentActivities"), normalizedTags(m_current)},
                     {QStringLiteral("plannedActivities"), normalizedTags(m_planned)}};
    // A blank note leaves its key out altogether instead of storing an empty string.
    if (!m_currentNote.trimmed().isEmpty())
        mood.insert(QStringLiteral("currentNote"), m_currentNote.trimmed());
    if (!m_plannedNote.trimmed().isEmpty())
        mood.insert(QStringLiteral("plannedNote"), m_plannedNote.trimmed());
    // The services' clock is preferred; the system clock serves when there is no workspace.
    const qint64 now =
        m_workspace ? m_workspace->services().clock().nowMs() : QDateTime::currentMSecsSinceEpoch();
    mood.insert(QStringLiteral("recordedAt"),
                QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODateWithMs));
    return mood;
}

void MoodDialogController::save() {
    if (!m_workspace) return;
    // The mood is handed over before the close request, since closing may lead to the workspace
    // being unset.
    m_workspace->setMood(buildMood());
    Q_EMIT closeRequested();
}

}  // namespace kiv::views
