/*
 * Decides between touch and pointer layout from the input devices Qt reports. The constructor
 * takes the first reading, and later ones happen only when refresh() is called, which signals just
 * a changed result. The device source is a function, so another one can stand in for the platform.
 */
#include "views/services/layout_context.h"

#include <QInputDevice>
#include <QPointingDevice>

namespace kiv::views {

PointerDevices platformPointerDevices() {
    bool fine = false;
    bool touch = false;
    for (const QInputDevice* device : QInputDevice::devices()) {
        switch (device->type()) {
            case QInputDevice::DeviceType::Mouse:
            case QInputDevice::DeviceType::TouchPad:
            case QInputDevice::DeviceType::Stylus:
            case QInputDevice::DeviceType::Airbrush:
            case QInputDevice::DeviceType::Puck:
                fine = true;
                break;
            case QInputDevice::DeviceType::TouchScreen:
                touch = true;
                break;
            default:
                break;
        }
    }
    // A system that reports no devices at all (offscreen, some X servers) has a mouse.
    if (!fine && !touch) fine = true;
    // A touch screen beside a mouse gives {true, false}, which isTouch() reads as not touch; a
    // touch screen alone gives {false, true}, which is touch.
    return PointerDevices{fine, touch && !fine};
}

LayoutContext::LayoutContext(QString runtime, DeviceSource devices, QObject* parent)
    : QObject(parent), m_runtime(std::move(runtime)), m_devices(std::move(devices)) {
    if (!m_devices) m_devices = platformPointerDevices;
    m_touch = isTouch(m_devices());
}

void LayoutContext::refresh() {
    const bool touch = isTouch(m_devices());
    if (touch == m_touch) return;
    m_touch = touch;
    Q_EMIT touchLayoutChanged();
}

}  // namespace kiv::views
