#pragma once

// The three-step mood entry: the state on the scale, what the writer is doing now and what they
// plan for the day. Starts from the open note's mood and sets it on the note when saved.

#include "views/services/notes_workspace.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QJsonArray>
#include <QObject>
#include <QPointer>

#include <memory>

namespace kiv::views {

/// Activity chips: the options of a step, or the selected custom activities not among them.
class ActivityRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the mood dialog")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { LabelRole = Qt::UserRole + 1, SourceRole, SelectedRole };
    Q_ENUM(Role)
    struct Row {
        QString label;
        QString source;
        bool selected = false;
        bool operator==(const Row&) const = default;
    };
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<Row> rows);
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
};

/// Tells a horizontal swipe from a vertical scroll and where it leads: the axis is decided once
/// the finger moved more than 12 px (horizontal when the horizontal distance exceeds 1.2 times
/// the vertical); a horizontal swipe of at least 54 px, also 1.2 times its vertical distance,
/// goes one step on.
class StepSwipe {
public:
    void start(double x, double y);
    /// Answers whether the gesture is horizontal (the page must not scroll).
    bool move(double x, double y);
    /// +1: to the next step (swiped left), -1: to the previous one, 0: neither.
    int end(double x, double y);

private:
    enum class Axis { None, Horizontal, Vertical };
    bool m_tracking = false;
    double m_x = 0;
    double m_y = 0;
    Axis m_axis = Axis::None;
};

class MoodDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum class Step { State, Current, Planned };
    Q_ENUM(Step)

private:
    Q_PROPERTY(kiv::views::NotesWorkspace* workspace READ workspace WRITE setWorkspace NOTIFY
                   workspaceChanged REQUIRED)
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(bool lastStep READ lastStep NOTIFY changed)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY changed)
    /// The label stored with the mood (by the scale's bands).
    Q_PROPERTY(QString label READ label NOTIFY changed)
    /// The shown point {label, value, title, description, accent} (the nearest one).
    Q_PROPERTY(QVariantMap point READ point NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString notePlaceholder READ notePlaceholder NOTIFY changed)
    /// The note of the current activity step.
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(kiv::views::ActivityRowsModel* options READ options CONSTANT)
    Q_PROPERTY(kiv::views::ActivityRowsModel* customChips READ customChips CONSTANT)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QString addError READ addError NOTIFY changed)

public:
    explicit MoodDialogController(QObject* parent = nullptr);
    ~MoodDialogController() override;

    [[nodiscard]] NotesWorkspace* workspace() const { return m_workspace; }
    /// Starts from the open note's mood (or 50, "ok", nothing chosen) at step "state".
    void setWorkspace(NotesWorkspace* workspace);
    [[nodiscard]] Step step() const { return m_step; }
    [[nodiscard]] int stepIndex() const { return static_cast<int>(m_step); }
    [[nodiscard]] bool lastStep() const { return m_step == Step::Planned; }
    [[nodiscard]] int value() const { return m_value; }
    /// Clamped to 0-100; also sets the stored label.
    void setValue(int value);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QVariantMap point() const;
    [[nodiscard]] QString stepTitle() const;
    [[nodiscard]] QString question() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString notePlaceholder() const;
    [[nodiscard]] QString note() const;
    void setNote(const QString& note);
    [[nodiscard]] ActivityRowsModel* options() const { return m_options.get(); }
    [[nodiscard]] ActivityRowsModel* customChips() const { return m_custom.get(); }
    [[nodiscard]] QString addText() const { return m_addText; }
    void setAddText(const QString& text);
    [[nodiscard]] bool adding() const { return m_adding; }
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] QString addError() const { return m_addError; }
    /// The activities of "current" or "planned" chosen so far.
    [[nodiscard]] QJsonArray selected(Step step) const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    /// Toggles activity (`label`, `source`) in the current step's list.
    Q_INVOKABLE void toggle(const QString& label, const QString& source);
    /// Sends `addText` as a new activity of the step's kind; the answer joins the selection.
    Q_INVOKABLE void addCustom();
    /// The mood as it would be saved.
    [[nodiscard]] QJsonObject buildMood() const;
    /// Sets the mood on the open note and asks to close.
    Q_INVOKABLE void save();

    Q_INVOKABLE void swipeStart(double x, double y) { m_swipe.start(x, y); }
    Q_INVOKABLE bool swipeMove(double x, double y) { return m_swipe.move(x, y); }
    Q_INVOKABLE void swipeEnd(double x, double y);

    static constexpr const char* kAddFailedText = "Не удалось добавить. Попробуйте ещё раз.";

Q_SIGNALS:
    void workspaceChanged();
    void changed();
    /// Saved, or the open note changed: the dialog goes.
    void closeRequested();

private:
    void loadActivities();
    void refreshOptions();
    [[nodiscard]] QString kind() const;
    QJsonArray& list();
    static QCoro::Task<> addDetached(MoodDialogController* self, QString text, QString kind);

    QPointer<NotesWorkspace> m_workspace;
    QMetaObject::Connection m_noteConnection;
    QString m_noteId;
    Step m_step = Step::State;
    int m_value = 50;
    QString m_label = QStringLiteral("ok");
    QJsonArray m_current;
    QJsonArray m_planned;
    QString m_currentNote;
    QString m_plannedNote;
    QString m_addText;
    bool m_adding = false;
    QString m_addError;
    StepSwipe m_swipe;
    std::unique_ptr<service::Query> m_activities;
    std::unique_ptr<ActivityRowsModel> m_options = std::make_unique<ActivityRowsModel>();
    std::unique_ptr<ActivityRowsModel> m_custom = std::make_unique<ActivityRowsModel>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv::views
