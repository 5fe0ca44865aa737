#pragma once

// The note card's swipe that reveals its delete button, as a track of one finger: the card
// follows the finger leftwards once the movement is clearly horizontal, and on release the
// button stays open past half way or closes. No Qt: the list controller feeds it positions.

namespace kiv::views {

class SwipeToDelete {
public:
    /// Width of the delete button behind the card; the card's offset never leaves 0..this.
    static constexpr double kButtonWidth = 76;
    /// The drag begins once the horizontal movement exceeds this...
    static constexpr double kStartPx = 8;
    /// ...and is more than this many times the vertical movement.
    static constexpr double kAxisRatio = 1.35;
    /// On release the button stays open from this offset on.
    static constexpr double kStayOpenPx = 34;

    struct Outcome {
        bool open = false;          ///< the button is open after the gesture
        bool swallowClick = false;  ///< the release ended a drag: it is not a click on the card
    };

    /// A touch press at (x, y) on a card whose button is open (`open`) or closed.
    void press(double x, double y, bool open);
    /// The finger moved to (x, y). Gives whether the card follows it now (the drag began here
    /// or earlier); before the drag begins the offset stays where the press found it.
    bool move(double x, double y);
    /// The finger lifted at (x, y). Without a drag the button keeps its state.
    Outcome release(double x, double y);
    /// The gesture was taken away (a scroll began): the button keeps the state it had.
    void cancel();

    [[nodiscard]] bool tracking() const { return m_tracking; }
    [[nodiscard]] bool dragging() const { return m_dragging; }
    /// How far the card is moved left, 0..kButtonWidth.
    [[nodiscard]] double offset() const { return m_offset; }

private:
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_wasOpen = false;
    double m_x = 0;
    double m_y = 0;
    double m_offset = 0;
};

}  // namespace kiv::views
