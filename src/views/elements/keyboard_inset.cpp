/*
 * Measures the keyboard once at construction and again whenever the input method reports a new
 * rectangle or visibility; a hidden keyboard counts as 0 whatever its rectangle says.
 */
#include "views/elements/keyboard_inset.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace kiv {

KeyboardInset::KeyboardInset(QObject* parent) : QObject(parent) {
    if (auto* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &KeyboardInset::measure);
        connect(im, &QInputMethod::visibleChanged, this, &KeyboardInset::measure);
    }
    measure();
}

void KeyboardInset::measure() {
    int inset = 0;
    if (auto* im = QGuiApplication::inputMethod(); im && im->isVisible())
        inset = std::max(0, static_cast<int>(std::lround(im->keyboardRectangle().height())));
    // Changes that round to the same whole pixel, such as 260.1 to 260.4, emit nothing.
    if (inset == m_inset) return;
    m_inset = inset;
    Q_EMIT insetChanged();
}

}  // namespace kiv
