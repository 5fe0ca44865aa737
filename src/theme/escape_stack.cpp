/*
 * Keeps a bottom-to-top list of open layers and lets one plain Escape press take off the last live
 * one. The application-wide event filter turns the key into a call to closeTop, which drops the
 * layer from the list and then signals it to close. Entries are weak pointers, so a layer
 * destroyed without a call to remove turns null in place: reads skip such entries and changes
 * prune them.
 */
#include "theme/escape_stack.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>

namespace kiv {

EscapeStack::EscapeStack(QObject* parent) : QObject(parent) {
    // An application filter sees the key before the focused item does, so an Escape meant for
    // the topmost layer never reaches the editor (or a text field) behind it.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

EscapeStack::~EscapeStack() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void EscapeStack::prune() {
    m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                  [](const QPointer<QObject>& p) { return p.isNull(); }),
                   m_layers.end());
}

int EscapeStack::depth() const {
    return static_cast<int>(std::count_if(m_layers.begin(), m_layers.end(),
                                          [](const QPointer<QObject>& p) { return !p.isNull(); }));
}

// Pushing an open layer only moves it: the depth is the same before and after, so depthChanged
// stays silent while the serial still grows. Null changes nothing and gets the current serial.
int EscapeStack::push(QObject* layer) {
    if (!layer) return m_serial;
    const int before = depth();
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
    prune();
    m_layers.emplace_back(layer);
    if (depth() != before) Q_EMIT depthChanged();
    return ++m_serial;
}

void EscapeStack::pushBottom(QObject* layer) {
    if (!layer) return;
    const int before = depth();
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
    prune();
    m_layers.emplace(m_layers.begin(), layer);
    if (depth() != before) Q_EMIT depthChanged();
}

void EscapeStack::remove(QObject* layer) {
    const int before = depth();
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
    prune();
    if (depth() != before) Q_EMIT depthChanged();
}

bool EscapeStack::isTop(QObject* layer) const {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (!it->isNull()) return it->data() == layer;
    return false;
}

bool EscapeStack::closeTop() {
    prune();
    if (m_layers.empty()) return false;
    QObject* top = m_layers.back().data();
    // The layer leaves the list before the signals go out, so a handler that calls remove for it
    // finds nothing and depthChanged is not sent twice.
    m_layers.pop_back();
    Q_EMIT depthChanged();
    Q_EMIT closeRequested(top);
    return true;
}

bool EscapeStack::eventFilter(QObject* watched, QEvent* event) {
    // With no open layer, or with a modifier held, the key goes on to the focused item.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && depth() > 0) {
        closeTop();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kiv
