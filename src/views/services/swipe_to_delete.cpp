/*
 * Turns press, move and release positions into a card offset: press() fixes the origin and
 * starting state, move() decides once whether the drag is horizontal, and release() snaps the
 * offset to closed or fully open.
 */
#include "views/services/swipe_to_delete.h"

#include <algorithm>
#include <cmath>

namespace kiv::views {

void SwipeToDelete::press(double x, double y, bool open) {
    m_tracking = true;
    m_dragging = false;
    m_wasOpen = open;
    m_x = x;
    m_y = y;
    m_offset = open ? kButtonWidth : 0;
}

bool SwipeToDelete::move(double x, double y) {
    if (!m_tracking) return false;
    const double dx = x - m_x;
    if (!m_dragging) {
        const double horizontal = std::abs(dx);
        // Movement of 20 px across and 15 px down does not start a drag, since 1.35 * 15 = 20.25;
        // 21 px across does.
        if (horizontal <= kStartPx || horizontal <= kAxisRatio * std::abs(y - m_y)) return false;
        m_dragging = true;
    }
    // Leftwards opens: the offset grows as the finger moves left of where it pressed.
    m_offset = std::clamp((m_wasOpen ? kButtonWidth : 0) - dx, 0.0, kButtonWidth);
    return true;
}

SwipeToDelete::Outcome SwipeToDelete::release(double x, double y) {
    if (!m_tracking) return {m_offset >= kButtonWidth, false};
    // The lift counts as a last move, so it can itself begin the drag.
    move(x, y);
    m_tracking = false;
    if (!m_dragging) return {m_wasOpen, false};
    m_dragging = false;
    const bool open = m_offset >= kStayOpenPx;
    m_offset = open ? kButtonWidth : 0;
    return {open, true};
}

void SwipeToDelete::cancel() {
    m_tracking = false;
    m_dragging = false;
    m_offset = m_wasOpen ? kButtonWidth : 0;
}

}  // namespace kiv::views
