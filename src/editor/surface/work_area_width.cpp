/*
 * Works out one width from a wished width, the track and the user's drags or arrow keys. The wish
 * is kept in m_last and clamped again on each read, so a change of track takes effect without
 * touching it. Drags and keys both go through set(), which stores the clamped result and announces
 * it; key commits are delayed by a timer.
 */
#include "editor/surface/work_area_width.h"

#include "editor/surface/qt_scheduler.h"

#include <algorithm>
#include <cmath>

namespace kiv {

WorkAreaWidth::WorkAreaWidth(QObject* parent) : QObject(parent) {}

WorkAreaWidth::~WorkAreaWidth() {
    // The pending callback captures `this` and must not run after destruction.
    if (m_commitTimer && m_scheduler) m_scheduler->cancel(m_commitTimer);
}

void WorkAreaWidth::setScheduler(Scheduler* scheduler) {
    m_scheduler = scheduler;
}

Scheduler& WorkAreaWidth::scheduler() {
    if (!m_scheduler) {
        m_ownScheduler = new QtScheduler(this);
        m_scheduler = m_ownScheduler;
    }
    return *m_scheduler;
}

void WorkAreaWidth::setContentWidthPx(qreal px) {
    if (px == m_input) return;
    const double before = width();
    m_input = px;
    // Zero, negative, NaN and infinite input all mean no stored width, and width() then reports 0.
    if (std::isfinite(px) && px > 0)
        m_last = px;
    else
        m_last.reset();
    Q_EMIT contentWidthPxChanged();
    // Compares clamped values: with a track of 1000, going from 1200 to 1500 leaves the width at
    // 1000 and sends no widthChanged.
    if (width() != before) Q_EMIT widthChanged();
}

void WorkAreaWidth::setTrackWidth(qreal px) {
    if (px == m_track) return;
    const double before = width();
    // m_last stays as it is: a width of 900 shows as 700 on a track of 700 and returns to 900 once
    // the track allows it.
    m_track = px;
    Q_EMIT trackWidthChanged();
    if (width() != before) Q_EMIT widthChanged();
}

void WorkAreaWidth::setResizable(bool on) {
    if (on == m_resizable) return;
    m_resizable = on;
    Q_EMIT resizableChanged();
}

qreal WorkAreaWidth::clamp(qreal w) const {
    // The minimum wins over a narrow track: a track of 400 still gives 520. Flooring keeps the
    // rounding below from passing the track: 800.6 allows 800.
    const double upper = std::max(MIN_EDITOR_WIDTH, std::floor(m_track > 0 ? m_track : w));
    return std::round(std::min(std::max(w, MIN_EDITOR_WIDTH), upper));
}

qreal WorkAreaWidth::width() const {
    return m_last ? clamp(*m_last) : 0;
}

double WorkAreaWidth::current() const {
    if (m_last) return clamp(*m_last);
    // Unlike width(), this needs a real starting number for drags and keys, so a missing width
    // becomes the track's.
    return clamp(m_track > 0 ? m_track : MIN_EDITOR_WIDTH);
}

void WorkAreaWidth::set(double w, bool commit) {
    const double before = width();
    const double c = clamp(w);
    m_last = c;
    if (width() != before) Q_EMIT widthChanged();
    // Sent even when clamping left the width unchanged. The cast loses nothing because clamp() has
    // rounded.
    Q_EMIT contentWidthChange(static_cast<int>(c));
    if (commit) Q_EMIT contentWidthCommit(static_cast<int>(c));
}

void WorkAreaWidth::beginDrag(const QString& side, qreal x) {
    if (!m_resizable) return;
    m_side = side;
    m_startX = x;
    // Frozen for the whole drag, so moves do not add up: from 700 at x 300, moving to 320 gives
    // 740 on the right handle and 660 on the left.
    m_startWidth = current();
    if (!m_resizing) {
        m_resizing = true;
        Q_EMIT resizingChanged();
    }
}

void WorkAreaWidth::dragTo(qreal x) {
    if (!m_resizing) return;
    const double dx = x - m_startX;
    set(m_side == QLatin1String("left") ? m_startWidth - 2 * dx : m_startWidth + 2 * dx, false);
}

void WorkAreaWidth::endDrag() {
    if (!m_resizing) return;
    set(current(), true);
    // Cleared after the commit, so receivers called directly by that signal still see resizing as
    // true.
    m_resizing = false;
    Q_EMIT resizingChanged();
}

bool WorkAreaWidth::arrowKey(const QString& side, int key) {
    if (!m_resizable || (key != Qt::Key_Left && key != Qt::Key_Right)) return false;
    const bool widen = (key == Qt::Key_Right) == (side != QLatin1String("left"));
    set(current() + (widen ? EDITOR_WIDTH_KEY_STEP : -EDITOR_WIDTH_KEY_STEP), false);
    // A held key repeats many times a second; the page stores the width once it settles.
    Scheduler& s = scheduler();
    // Each key restarts the delay: presses at 0, 100 and 200 ms give one commit at about 600 ms.
    if (m_commitTimer) s.cancel(m_commitTimer);
    m_commitTimer = s.schedule(KEY_COMMIT_DELAY_MS, [this] {
        m_commitTimer = 0;
        // Read when the timer fires, so a track change in between counts, and a width cleared
        // meanwhile commits nothing.
        if (m_last) Q_EMIT contentWidthCommit(static_cast<int>(clamp(*m_last)));
    });
    return true;
}

}  // namespace kiv
