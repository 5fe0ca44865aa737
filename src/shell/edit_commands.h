#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

/// Carries the Edit menu's standard actions to the text item that had focus before the menu
/// opened. Items with the matching method (TextEdit, TextInput) get it called; any other item
/// receives the platform's key sequence for the action, as if typed.
class EditCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit EditCommands(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

    /// Performs "undo", "redo", "cut", "copy", "paste" or "selectAll" on the edit target.
    /// Returns false (and does nothing) for an unknown action or when nothing has focus.
    Q_INVOKABLE bool perform(const QString& action);

    /// The item the actions go to: the last focused item outside menus and popups.
    QQuickItem* target() const { return m_target; }

Q_SIGNALS:
    void windowChanged();

private:
    void trackFocus();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_target;
    QMetaObject::Connection m_focusConnection;
};

}  // namespace kiv
