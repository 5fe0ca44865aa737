#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <functional>

namespace kiv::views {

/// The kinds of pointing device a machine has, as the layout decision needs them.
struct PointerDevices {
    bool hover = true;    // a device that can hover (mouse, touchpad, pen with hover)
    bool coarse = false;  // the primary pointer is a finger
};

/// The platform's devices (QInputDevice): no hovering device, or a touch screen and nothing finer.
PointerDevices platformPointerDevices();

/// Runtime and layout mode for the views. The touch layout follows the input devices, never the
/// window width: a wide touch screen is touch, a narrow window with a mouse is not.
class LayoutContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application's services")
    Q_PROPERTY(QString runtime READ runtime CONSTANT)
    Q_PROPERTY(bool touchLayout READ touchLayout NOTIFY touchLayoutChanged)
    Q_PROPERTY(QString chromeMode READ chromeMode CONSTANT)
    Q_PROPERTY(bool immersive READ immersive CONSTANT)
public:
    using DeviceSource = std::function<PointerDevices()>;
    LayoutContext(QString runtime, DeviceSource devices, QObject* parent = nullptr);

    [[nodiscard]] QString runtime() const { return m_runtime; }
    [[nodiscard]] bool touchLayout() const { return m_touch; }
    [[nodiscard]] QString chromeMode() const { return QStringLiteral("immersive"); }
    [[nodiscard]] bool immersive() const { return chromeMode() == QLatin1String("immersive"); }
    /// Reads the devices again (a device came or went).
    Q_INVOKABLE void refresh();

    static bool isTouch(const PointerDevices& devices) { return !devices.hover || devices.coarse; }

Q_SIGNALS:
    void touchLayoutChanged();

private:
    QString m_runtime;
    DeviceSource m_devices;
    bool m_touch = false;
};

}  // namespace kiv::views
