/*
 * Carries two facts from the shell to QML through dynamic properties on the engine. install()
 * writes them and create() reads them when the engine makes the singleton, so a later install()
 * does not change a marker that already exists.
 */
#include "shell/desktop_marker.h"

namespace kiv {
namespace {
constexpr char kInstalled[] = "kivDesktopMarker";
constexpr char kStartPath[] = "kivDesktopStartPath";
}  // namespace

DesktopMarker::DesktopMarker(bool installed, QString path, QObject* parent)
    : QObject(parent), m_installed(installed), m_path(std::move(path)) {}

DesktopMarker* DesktopMarker::create(QQmlEngine* engine, QJSEngine*) {
    const bool installed = engine && engine->property(kInstalled).toBool();
    const QString path = installed ? engine->property(kStartPath).toString() : QStringLiteral("/");
    // An installed but empty path also falls back to "/".
    return new DesktopMarker(installed, path.isEmpty() ? QStringLiteral("/") : path);
}

void DesktopMarker::install(QQmlEngine& engine, const QString& startPath) {
    engine.setProperty(kInstalled, true);
    engine.setProperty(kStartPath, startPath);
}

void DesktopMarker::setPath(const QString& path) {
    if (path == m_path) return;
    m_path = path;
    Q_EMIT pathChanged();
}

}  // namespace kiv
