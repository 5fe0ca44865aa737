#pragma once

// One Escape stack per window: sheets, menus, cards and hints push themselves while open, and
// one Escape press closes only the topmost of them, whichever item holds the keyboard focus.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <vector>

namespace kiv {

class EscapeStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// How many layers are open.
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    /// Watches the application's key presses for Escape while at least one layer is open.
    explicit EscapeStack(QObject* parent = nullptr);
    ~EscapeStack() override;

    [[nodiscard]] int depth() const;

    /// Puts `layer` on top (an open layer moves to the top). Answers a number that grows with
    /// every push, for stacking layers of one kind in the order they opened.
    Q_INVOKABLE int push(QObject* layer);
    /// Puts `layer` under every open layer: for a layer drawn beneath all the others (the
    /// toast), which must not take an Escape meant for a sheet opened before it appeared.
    Q_INVOKABLE void pushBottom(QObject* layer);
    /// Forgets `layer`; unknown layers are ignored.
    Q_INVOKABLE void remove(QObject* layer);
    [[nodiscard]] Q_INVOKABLE bool isTop(QObject* layer) const;
    /// Takes the topmost layer off and asks it to close (closeRequested). False when none is
    /// open; what Escape does.
    Q_INVOKABLE bool closeTop();

Q_SIGNALS:
    void depthChanged();
    /// The layer should close now; layers compare `layer` with themselves.
    void closeRequested(QObject* layer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prune();

    std::vector<QPointer<QObject>> m_layers;
    int m_serial = 0;
};

}  // namespace kiv
