#pragma once

// Recognises pointer strokes: highlight strokes in highlight mode, and taps, drags and long presses
// for hosts that forward pointer events in the default mode. Time comes from the injected
// scheduler, so long presses are testable without waiting.

#include "base/clock.h"
#include "editor/core/command.h"
#include "editor/core/plugin.h"
#include "model/document/block.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct ViewportPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ViewportPoint&) const = default;
};

struct HitTestResult {
    DocumentPosition position;
    std::string affinity = "after";
};

/// Maps viewport points to document positions; the surface installs one while it is shown.
class HitTestProvider {
public:
    virtual ~HitTestProvider() = default;
    [[nodiscard]] virtual std::optional<HitTestResult> hitTest(ViewportPoint point) = 0;
};

struct GestureConfig {
    double longPressThreshold = 500;
    double dragSlopDistance = 5;
    double autoScrollMargin = 40;
    double autoScrollSpeed = 8;
};

enum class GestureType { Tap, HighlightDraw, LongPress, Drag };
enum class GesturePhase { Idle, Detecting, Active, Recognized, Ended };

struct GestureState {
    GestureType type = GestureType::Tap;
    GesturePhase phase = GesturePhase::Idle;
    ViewportPoint startPosition;
    ViewportPoint currentPosition;
    std::optional<DocumentPosition> startDocumentPosition;
    std::optional<DocumentPosition> currentDocumentPosition;
    double startTimestamp = 0;
};

class GestureEngine {
public:
    /// kind: "highlightDraw" or "highlightErase".
    using CommitHandler =
        std::function<void(const DocumentRange&, const std::string& kind, const json::Object&)>;
    using AutoScrollHandler = std::function<void(double dx, double dy)>;

    GestureEngine(const Clock& clock, Scheduler& scheduler, GestureConfig config = {});
    ~GestureEngine();
    GestureEngine(const GestureEngine&) = delete;
    GestureEngine& operator=(const GestureEngine&) = delete;

    /// The provider is borrowed; pass null to remove it.
    void setHitTestProvider(HitTestProvider* provider) { m_provider = provider; }
    /// Leaving "highlight" cancels the gesture in progress.
    void setToolMode(ToolMode mode);
    [[nodiscard]] ToolMode toolMode() const { return m_toolMode; }
    void setHighlightColor(std::string color) { m_color = std::move(color); }
    [[nodiscard]] const std::string& highlightColor() const { return m_color; }
    void onCommit(CommitHandler handler) { m_commit = std::move(handler); }
    void onAutoScroll(AutoScrollHandler handler) { m_autoScroll = std::move(handler); }
    void onPreviewChange(std::function<void()> listener) {
        m_previewListeners.push_back(std::move(listener));
    }
    /// The stroke's preview while a highlight stroke has both ends; nothing otherwise.
    [[nodiscard]] std::optional<GesturePreview> getPreviewState() const;
    [[nodiscard]] GestureState getState() const { return m_state; }
    [[nodiscard]] const GestureConfig& config() const { return m_config; }

    void pointerDown(ViewportPoint point);
    void pointerMove(ViewportPoint point);
    void pointerUp(ViewportPoint point);
    void cancelGesture();

private:
    void notifyPreview();
    void cancelTimer();
    void resetSoon();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    GestureConfig m_config;
    HitTestProvider* m_provider = nullptr;
    ToolMode m_toolMode = ToolMode::Default;
    std::string m_color = "yellow";
    CommitHandler m_commit;
    AutoScrollHandler m_autoScroll;
    std::vector<std::function<void()>> m_previewListeners;
    GestureState m_state;
    Scheduler::Handle m_longPressTimer = 0;
    Scheduler::Handle m_resetTimer = 0;
};

}  // namespace kiv
