/*
 * Remembers the last item that held focus outside the menus, since opening a menu can take focus
 * away, and sends edit actions to it. Focus changes of the watched window run trackFocus(), which
 * updates the target. perform() looks the action up in a table, then calls the item's own method
 * or sends it key events. Window and target are weak pointers, so a destroyed one reads as null.
 */
#include "shell/edit_commands.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <iterator>

namespace kiv {
namespace {

struct EditAction {
    const char* name;
    QKeySequence::StandardKey key;
};

constexpr EditAction kActions[] = {
    {"undo", QKeySequence::Undo},   {"redo", QKeySequence::Redo},
    {"cut", QKeySequence::Cut},     {"copy", QKeySequence::Copy},
    {"paste", QKeySequence::Paste}, {"selectAll", QKeySequence::SelectAll},
};

// Menus, their popups and the menu bar never become the edit target.
bool insideMenus(const QQuickItem* item) {
    // Focus may sit on a child deep inside a popup, so the ancestors are checked as well as the
    // item.
    for (const QQuickItem* it = item; it; it = it->parentItem()) {
        if (it->inherits("QQuickOverlay") || it->inherits("QQuickMenuBar") ||
            it->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

}  // namespace

EditCommands::EditCommands(QObject* parent) : QObject(parent) {}

void EditCommands::setWindow(QQuickWindow* window) {
    if (window == m_window) return;
    // Without this, focus changes in the previous window would still reach trackFocus().
    QObject::disconnect(m_focusConnection);
    m_window = window;
    if (m_window)
        m_focusConnection = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                                    &EditCommands::trackFocus);
    trackFocus();
    Q_EMIT windowChanged();
}

void EditCommands::trackFocus() {
    QQuickItem* item = m_window ? m_window->activeFocusItem() : nullptr;
    // When focus is lost, or moves to the content item or a menu, the old target stays; this is
    // what lets a menu entry act on the text behind it.
    if (item && item != m_window->contentItem() && !insideMenus(item)) m_target = item;
}

bool EditCommands::perform(const QString& action) {
    const auto it =
        std::find_if(std::begin(kActions), std::end(kActions),
                     [&](const EditAction& a) { return action == QLatin1String(a.name); });
    if (it == std::end(kActions) || !m_target) return false;

    QQuickItem* target = m_target;
    // The lookup needs the full signature, "copy()" for copy, so a method that takes arguments
    // does not match.
    if (target->metaObject()->indexOfMethod(QByteArray(it->name) + "()") >= 0)
        return QMetaObject::invokeMethod(target, it->name);

    const QList<QKeySequence> bindings = QKeySequence::keyBindings(it->key);
    if (bindings.isEmpty()) return false;
    // The first chord of the first binding is used, for example Ctrl+C for copy on Linux.
    const QKeyCombination combo = bindings.first()[0];
    QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

}  // namespace kiv
