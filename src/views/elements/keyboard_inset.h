#pragma once

// How much of the window's bottom the on-screen keyboard covers, in whole pixels. The desktop
// has no on-screen keyboard, so this stays 0 there; it follows the input method's keyboard
// rectangle where one exists.

#include <QObject>
#include <QQmlEngine>

namespace kiv {

class KeyboardInset : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// Covered height in px, never below 0.
    Q_PROPERTY(int inset READ inset NOTIFY insetChanged)

public:
    explicit KeyboardInset(QObject* parent = nullptr);
    [[nodiscard]] int inset() const { return m_inset; }

Q_SIGNALS:
    void insetChanged();

private:
    void measure();
    int m_inset = 0;
};

}  // namespace kiv
