#pragma once

// How far each hover look of the surface has come in: the pointer entering a todo row, a
// checkbox, a collapsed block, a note link or an entity span brings its look in over the soft
// transition, and leaving takes it out again from wherever it was. Times come from the editor's
// clock, so a test steps them.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

class HoverFades {
public:
    /// The soft transition's length.
    static constexpr double kDurationMs = 220;

    /// `ease` maps linear progress 0..1 to the eased one (the theme's soft curve).
    explicit HoverFades(std::function<double(double)> ease) : m_ease(std::move(ease)) {}

    /// The looks `on` are under the pointer from `nowMs`; every other look fades out from its
    /// level now. Without animation the levels jump.
    void setTargets(const std::vector<std::string>& on, double nowMs, bool animated);
    /// The eased level of look `key` at `nowMs`: 0 off, 1 fully hovered.
    [[nodiscard]] double level(const std::string& key, double nowMs) const;
    /// Whether a level (that of `key`) is still on its way at `nowMs`.
    [[nodiscard]] bool moving(double nowMs) const;
    [[nodiscard]] bool moving(const std::string& key, double nowMs) const;

private:
    struct Fade {
        double from = 0;
        double to = 0;
        double startMs = 0;
        double durationMs = 0;
    };
    [[nodiscard]] double value(const Fade& fade, double nowMs) const;

    std::function<double(double)> m_ease;
    std::unordered_map<std::string, Fade> m_fades;
};

}  // namespace kiv
