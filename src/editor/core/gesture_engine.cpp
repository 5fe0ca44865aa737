/*
 * Follows one pointer stroke at a time through a shared gesture state, which runs from Idle
 * through Detecting or Active to Ended and back to Idle on the scheduler's next turn. Highlight
 * strokes are Active from the first press and are handed to the commit handler on release; other
 * strokes start as taps and become a drag by distance or a long press by time. A timer handle of 0
 * means that nothing is pending.
 */
#include "editor/core/gesture_engine.h"
#include "model/text/utf.h"

#include <cmath>

namespace kiv {

GestureEngine::GestureEngine(const Clock& clock, Scheduler& scheduler, GestureConfig config)
    : m_clock(clock), m_scheduler(scheduler), m_config(config) {}

// Both callbacks capture this, so neither may stay scheduled once the engine is gone.
GestureEngine::~GestureEngine() {
    cancelTimer();
    if (m_resetTimer) m_scheduler.cancel(m_resetTimer);
}

void GestureEngine::notifyPreview() {
    // Copy: a listener may add listeners.
    const auto listeners = m_previewListeners;
    for (const auto& l : listeners) l();
}

void GestureEngine::cancelTimer() {
    if (m_longPressTimer) m_scheduler.cancel(m_longPressTimer);
    m_longPressTimer = 0;
}

void GestureEngine::setToolMode(ToolMode mode) {
    // Worked out before the mode is overwritten. Entering highlight mode leaves a stroke in
    // progress alone.
    const bool leaving = m_toolMode == ToolMode::Highlight && mode != ToolMode::Highlight;
    m_toolMode = mode;
    if (leaving) cancelGesture();
}

std::optional<GesturePreview> GestureEngine::getPreviewState() const {
    // The phase is not checked, so the preview outlives the release until the reset clears the
    // positions.
    if (m_state.type != GestureType::HighlightDraw || !m_state.startDocumentPosition ||
        !m_state.currentDocumentPosition)
        return std::nullopt;
    json::Object attrs;
    attrs.set(u"color", json::Value(fromUtf8(m_color)));
    return GesturePreview{
        DocumentRange{*m_state.startDocumentPosition, *m_state.currentDocumentPosition}, attrs};
}

void GestureEngine::pointerDown(ViewportPoint point) {
    if (!m_provider) return;
    auto hit = m_provider->hitTest(point);
    // A press that hits no document position leaves the earlier state and its timers untouched.
    if (!hit) return;
    cancelTimer();
    if (m_resetTimer) {
        m_scheduler.cancel(m_resetTimer);
        m_resetTimer = 0;
    }
    const bool highlight = m_toolMode == ToolMode::Highlight;
    m_state = GestureState{highlight ? GestureType::HighlightDraw : GestureType::Tap,
                           GesturePhase::Detecting,
                           point,
                           point,
                           hit->position,
                           hit->position,
                           static_cast<double>(m_clock.nowMs())};
    if (highlight) {
        m_state.phase = GesturePhase::Active;
        notifyPreview();
    } else {
        m_longPressTimer = m_scheduler.schedule(std::llround(m_config.longPressThreshold), [this] {
            // The timer has fired, so its handle is forgotten before anything can try to cancel
            // it.
            m_longPressTimer = 0;
            if (m_state.phase == GesturePhase::Detecting) {
                m_state.type = GestureType::LongPress;
                m_state.phase = GesturePhase::Recognized;
            }
        });
    }
}

void GestureEngine::pointerMove(ViewportPoint point) {
    if (m_state.phase == GesturePhase::Idle || m_state.phase == GesturePhase::Ended || !m_provider)
        return;
    m_state.currentPosition = point;
    // A miss keeps the last position found, so a stroke that leaves the text still ends where it
    // last touched it.
    if (auto hit = m_provider->hitTest(point)) m_state.currentDocumentPosition = hit->position;
    if (m_state.phase == GesturePhase::Detecting) {
        const double dx = point.x - m_state.startPosition.x;
        const double dy = point.y - m_state.startPosition.y;
        // The distance must exceed the slop: with 5, a move by (3, 4) is exactly 5 and stays a
        // tap, while (4, 4) is about 5.66 and becomes a drag.
        if (std::sqrt(dx * dx + dy * dy) > m_config.dragSlopDistance) {
            cancelTimer();
            // The mode is read again here, so a stroke begun before highlight mode was switched on
            // turns into a highlight stroke.
            m_state.type =
                m_toolMode == ToolMode::Highlight ? GestureType::HighlightDraw : GestureType::Drag;
            m_state.phase = GesturePhase::Active;
        }
    }
    if (m_state.phase == GesturePhase::Active && m_state.type == GestureType::HighlightDraw)
        notifyPreview();
}

void GestureEngine::pointerUp(ViewportPoint /*point*/) {
    cancelTimer();
    if (m_state.phase == GesturePhase::Idle) return;
    if (m_state.type == GestureType::HighlightDraw && m_state.startDocumentPosition &&
        m_state.currentDocumentPosition && m_commit) {
        json::Object attrs;
        attrs.set(u"color", json::Value(fromUtf8(m_color)));
        // The ends keep the drawing order, so a stroke drawn backwards has its head before its
        // anchor.
        const DocumentRange range{*m_state.startDocumentPosition, *m_state.currentDocumentPosition};
        m_commit(range, m_color == "eraser" ? "highlightErase" : "highlightDraw", attrs);
    }
    m_state.phase = GesturePhase::Ended;
    notifyPreview();
    resetSoon();
}

void GestureEngine::resetSoon() {
    if (m_resetTimer) m_scheduler.cancel(m_resetTimer);
    m_resetTimer = m_scheduler.nextTurn([this] {
        m_resetTimer = 0;
        if (m_state.phase != GesturePhase::Ended) return;
        m_state = GestureState{};
        // Tell the listeners, or the finished stroke's preview would linger in the decorations.
        notifyPreview();
    });
}

void GestureEngine::cancelGesture() {
    cancelTimer();
    if (m_resetTimer) {
        m_scheduler.cancel(m_resetTimer);
        m_resetTimer = 0;
    }
    m_state = GestureState{};
    notifyPreview();
}

}  // namespace kiv
