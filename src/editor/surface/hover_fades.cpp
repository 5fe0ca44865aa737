/*
 * Keeps one timed fade per hovered key and works out its level on demand, so nothing ticks here.
 * setTargets starts, turns and drops fades; level and moving only read them at the time given.
 */
#include "editor/surface/hover_fades.h"

#include <algorithm>

namespace kiv {

double HoverFades::value(const Fade& fade, double nowMs) const {
    if (fade.durationMs <= 0) return fade.to;
    const double t = std::clamp((nowMs - fade.startMs) / fade.durationMs, 0.0, 1.0);
    return fade.from + (fade.to - fade.from) * m_ease(t);
}

void HoverFades::setTargets(const std::vector<std::string>& on, double nowMs, bool animated) {
    const auto retarget = [&](const std::string& key, double to) {
        auto [it, added] = m_fades.try_emplace(key);
        // A look already heading to the same target keeps its running fade, so repeated calls
        // don't restart it.
        if (!added && it->second.to == to) return;
        // The old fade is read before it is overwritten: one at level 0.5 when the pointer leaves
        // runs from 0.5 to 0 over a full 220 ms.
        it->second = Fade{value(it->second, nowMs), to, nowMs, animated ? kDurationMs : 0};
    };
    // Every key here already exists, so retarget inserts nothing and the iteration stays valid.
    for (auto& [key, fade] : m_fades)
        if (std::find(on.begin(), on.end(), key) == on.end()) retarget(key, 0);
    for (const std::string& key : on) retarget(key, 1);
    // Looks that are fully out are forgotten.
    std::erase_if(m_fades, [&](const auto& entry) {
        // The target is tested too because a fade-in that has just begun also has level 0.
        return entry.second.to == 0 && value(entry.second, nowMs) == 0;
    });
}

double HoverFades::level(const std::string& key, double nowMs) const {
    const auto it = m_fades.find(key);
    return it == m_fades.end() ? 0 : value(it->second, nowMs);
}

bool HoverFades::moving(double nowMs) const {
    return std::any_of(m_fades.begin(), m_fades.end(), [&](const auto& entry) {
        return entry.second.durationMs > 0 &&
               nowMs < entry.second.startMs + entry.second.durationMs;
    });
}

bool HoverFades::moving(const std::string& key, double nowMs) const {
    const auto it = m_fades.find(key);
    return it != m_fades.end() && it->second.durationMs > 0 &&
           nowMs < it->second.startMs + it->second.durationMs;
}

}  // namespace kiv
