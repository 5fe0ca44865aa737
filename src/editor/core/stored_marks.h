#pragma once

// Pending marks for typed text: once a mark is toggled at a collapsed caret, every later insertion
// takes the stored marks until the next toggle replaces them.

#include "model/document/document.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class StoredMarks {
public:
    /// Unset until the first setStored/toggleStored; never reset afterwards.
    [[nodiscard]] const std::optional<std::vector<Mark>>& storedMarks() const { return m_stored; }
    /// The stored marks when set, otherwise marksAtSelection. O(log n).
    [[nodiscard]] std::vector<Mark> effectiveMarks(const Selection& selection,
                                                   const Document& doc) const;
    void setStored(std::vector<Mark> marks) { m_stored = std::move(marks); }
    /// Toggles `markType` in the effective marks (remove every mark of the type, or append
    /// {type}) and stores the result.
    void toggleStored(const std::string& markType, const Selection& selection, const Document& doc);
    /// Calls `insert` with the effective marks and the text.
    void dispatchInsertWithMarks(
        const std::u16string& text, const Selection& selection, const Document& doc,
        const std::function<void(const std::vector<Mark>&, const std::u16string&)>& insert) const;

private:
    std::optional<std::vector<Mark>> m_stored;
};

/// `marks` with every mark of `markType` removed, or with {markType} appended when it had none.
[[nodiscard]] std::vector<Mark> toggleMarkInList(std::vector<Mark> marks,
                                                 const std::string& markType);

}  // namespace kiv
