/*
 * Picks between Qt's default graphics and the raster renderer in three steps: read the
 * environment, decide, apply. The decision depends on its argument alone, so it can be tried with
 * made-up environments.
 */
#include "shell/render_choice.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace kiv {

Renderer chooseRenderer(const RenderEnvironment& environment) {
    // Tested first, so a named backend wins even on a machine without a device.
    if (environment.backendNamed) return Renderer::Accelerated;
    if (environment.openGlForcedToSoftware) return Renderer::Raster;
    if (environment.deviceKnown && !environment.devicePresent) return Renderer::Raster;
    return Renderer::Accelerated;
}

RenderEnvironment readRenderEnvironment() {
    RenderEnvironment environment;
    // A variable that is set but empty counts as not set.
    environment.backendNamed = !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
                               !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    environment.openGlForcedToSoftware = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
#ifdef Q_OS_LINUX
    environment.deviceKnown = true;
    // QDir lists device nodes only when System is among the filters.
    const QDir::Filters nodes = QDir::System | QDir::NoDotAndDotDot;
    environment.devicePresent =
        !QDir(QStringLiteral("/dev/dri")).entryList(nodes).isEmpty() ||
        !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia*")}, nodes).isEmpty();
#endif
    return environment;
}

void applyRenderer(Renderer renderer) {
    // Accelerated changes nothing, so it does not undo an earlier choice of Raster.
    if (renderer == Renderer::Raster) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void useRendererOfThisMachine() {
    applyRenderer(chooseRenderer(readRenderEnvironment()));
}

}  // namespace kiv
