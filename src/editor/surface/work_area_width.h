#pragma once

// The width of the editor's work area: the page's stored width clamped to the track, a drag
// on either resize handle (the area stays centred, so it grows by twice the pointer's move),
// and the arrow keys on a focused handle. Live changes go out at once; a commit goes out when
// a drag ends, and once after a run of arrow keys has stopped.

#include "base/clock.h"

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace kiv {

class QtScheduler;

class WorkAreaWidth : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// The page's stored width in px (0 or less: none).
    Q_PROPERTY(qreal contentWidthPx READ contentWidthPx WRITE setContentWidthPx NOTIFY
                   contentWidthPxChanged)
    /// The track's current width in px (0: not known yet).
    Q_PROPERTY(qreal trackWidth READ trackWidth WRITE setTrackWidth NOTIFY trackWidthChanged)
    /// Resizing by handles and keys is allowed.
    Q_PROPERTY(bool resizable READ resizable WRITE setResizable NOTIFY resizableChanged)
    /// The content's width in px, or 0 when it spans the track.
    Q_PROPERTY(qreal width READ width NOTIFY widthChanged)
    /// A handle is being dragged.
    Q_PROPERTY(bool resizing READ resizing NOTIFY resizingChanged)

public:
    static constexpr double MIN_EDITOR_WIDTH = 520;
    static constexpr double EDITOR_WIDTH_KEY_STEP = 24;
    /// How long after the last arrow key the width is committed.
    static constexpr double KEY_COMMIT_DELAY_MS = 400;

    explicit WorkAreaWidth(QObject* parent = nullptr);
    ~WorkAreaWidth() override;
    /// Tests drive time by hand; the default runs on the Qt event loop. Borrowed.
    void setScheduler(Scheduler* scheduler);

    qreal contentWidthPx() const { return m_input; }
    void setContentWidthPx(qreal px);
    qreal trackWidth() const { return m_track; }
    void setTrackWidth(qreal px);
    bool resizable() const { return m_resizable; }
    void setResizable(bool on);
    qreal width() const;
    bool resizing() const { return m_resizing; }

    /// round(min(max(w, 520), max(520, floor(track)))); the track is `w` itself while unknown.
    [[nodiscard]] Q_INVOKABLE qreal clamp(qreal w) const;
    /// A press on a handle ("left" or "right") at scene x.
    Q_INVOKABLE void beginDrag(const QString& side, qreal x);
    Q_INVOKABLE void dragTo(qreal x);
    /// Release or cancel: commits the width.
    Q_INVOKABLE void endDrag();
    /// An arrow key on a focused handle: ArrowRight widens with the right handle and narrows
    /// with the left one, ArrowLeft the reverse. False for other keys.
    Q_INVOKABLE bool arrowKey(const QString& side, int key);

Q_SIGNALS:
    void contentWidthPxChanged();
    void trackWidthChanged();
    void resizableChanged();
    void widthChanged();
    void resizingChanged();
    /// The width changed (during a drag, on each key).
    void contentWidthChange(int px);
    /// The width to store.
    void contentWidthCommit(int px);

private:
    double current() const;
    void set(double w, bool commit);
    Scheduler& scheduler();

    double m_input = 0;
    double m_track = 0;
    bool m_resizable = false;
    std::optional<double> m_last;
    bool m_resizing = false;
    QString m_side;
    double m_startX = 0;
    double m_startWidth = 0;
    Scheduler* m_scheduler = nullptr;
    QtScheduler* m_ownScheduler = nullptr;
    Scheduler::Handle m_commitTimer = 0;
};

}  // namespace kiv
