#pragma once

// The "[[" completion: detects a note-link query before the caret, asks the host's note search
// (which may answer later), and confirms the chosen note as a note link. Answers to queries that
// are no longer current are dropped.

#include "editor/core/command.h"
#include "editor/core/gesture_engine.h"
#include "model/document/document.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct NoteSearchResult {
    std::string id;
    std::u16string title;
    bool operator==(const NoteSearchResult&) const = default;
};

class NoteLinkTrigger {
public:
    using Answer = std::function<void(std::vector<NoteSearchResult>)>;
    /// Host search: calls `answer` with the results, at once or later (at most once).
    using NoteSearch = std::function<void(const std::u16string& query, Answer answer)>;
    /// The bottom-left corner of the platform selection's bounding rectangle, or nothing.
    using CaretPoint = std::function<std::optional<ViewportPoint>()>;

    struct State {
        bool open = false;
        std::u16string query;
        std::vector<NoteSearchResult> results;
        std::size_t selectedIndex = 0;
        std::optional<ViewportPoint> position;
        long long triggerOffset = -1;
        std::string blockId;
        bool operator==(const State&) const = default;
    };

    void setNoteSearch(NoteSearch search) { m_search = std::move(search); }
    void setCaretPoint(CaretPoint caretPoint) { m_caretPoint = std::move(caretPoint); }
    /// Called after every state change (open, close, move).
    void onChange(std::function<void()> listener) { m_onChange = std::move(listener); }

    [[nodiscard]] const State& state() const { return m_state; }
    /// Open with at least one result: the menu is shown and owns the arrow keys, Enter and Tab.
    [[nodiscard]] bool menuActive() const { return m_state.open && !m_state.results.empty(); }

    /// Looks for "[[" before the caret and asks the search; closes when there is no query.
    void detect(const Document& doc, const Selection& selection);
    /// Resets every field and drops answers still on their way.
    void close();
    /// Moves the selected row by `step`, wrapping at both ends; nothing without results.
    void moveSelection(int step);
    /// With results: dispatches insertNoteLink replacing "[[query" by the chosen title, then
    /// closes. A caret outside the trigger's block (or before its "[[") only closes. Answers
    /// whether it dispatched.
    bool confirm(const Selection& selection, const DispatchFn& dispatch);

private:
    void changed() const {
        if (m_onChange) m_onChange();
    }

    NoteSearch m_search;
    CaretPoint m_caretPoint;
    std::function<void()> m_onChange;
    State m_state;
    std::uint64_t m_generation = 0;
    // Late answers check this before touching a trigger that may be gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace kiv
