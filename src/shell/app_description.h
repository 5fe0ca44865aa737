#pragma once

#include "resources/resource_store.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace kiv {

/// Who the application is; fixed at build time.
struct AppIdentity {
    QString productName;
    QString version;
    QString identifier;
    QString author;
};

/// The one window the shell opens.
struct WindowDescription {
    QString label;
    QString title;
    QString startPath;  // resolved through the resource store
    QSize size;         // initial inner size, logical pixels
    QSize minimumSize;
    std::optional<QSize> maximumSize;  // none: the window may grow freely
    bool fullscreen = false;           // the system places the window
};

/// Everything the shell needs to open the application.
struct AppDescription {
    AppIdentity identity;
    WindowDescription window;
    const ResourceStore* resources = nullptr;
};

/// Builds the application description; may throw when it cannot.
using DescriptionBuilder = std::function<AppDescription()>;

/// The built-in description: Kiv Desktop 0.1.0, window "main" 1440 x 960 (at least
/// 1100 x 760) on "/", and the embedded resource store. Throws std::runtime_error when the
/// store cannot answer the start page.
[[nodiscard]] AppDescription buildAppDescription();

}  // namespace kiv
