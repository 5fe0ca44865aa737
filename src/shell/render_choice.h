#pragma once

namespace kiv {

/// What decides how the windows are drawn, read once at start.
struct RenderEnvironment {
    /// The user named a scene-graph backend or graphics API (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
    bool backendNamed = false;
    /// LIBGL_ALWAYS_SOFTWARE asks the OpenGL driver to rasterise on the CPU.
    bool openGlForcedToSoftware = false;
    /// Whether a graphics device can be looked for at all (Linux: its device nodes).
    bool deviceKnown = false;
    /// A graphics device node exists (/dev/dri/*, /dev/nvidia*).
    bool devicePresent = false;
};

enum class Renderer {
    /// Qt's default: the graphics API of the device.
    Accelerated,
    /// Qt Quick's raster renderer, which repaints and flushes only the changed region.
    Raster,
};

/// Without a graphics device, OpenGL falls back to a CPU rasteriser that redraws the whole window
/// for each change, so a key press repaints the whole page for one changed line; its shader
/// compiler also adds to the start. Qt Quick's raster renderer draws only what changed, so it is
/// the one chosen then. A backend the user named always wins.
[[nodiscard]] Renderer chooseRenderer(const RenderEnvironment& environment);

/// Reads the environment variables and, on Linux, the device nodes under /dev.
[[nodiscard]] RenderEnvironment readRenderEnvironment();

/// Sets `renderer` for every window made from now on: call before the first window exists.
void applyRenderer(Renderer renderer);

/// Chooses the renderer for this machine and applies it.
void useRendererOfThisMachine();

}  // namespace kiv
