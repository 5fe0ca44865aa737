/*
 * Works out which marks newly typed text carries: an explicitly stored list wins, and without one
 * the marks at the selection apply. Toggling starts from that effective list and stores the
 * outcome, so the first toggle also freezes the surrounding marks into the store.
 */
#include "editor/core/stored_marks.h"

#include "model/document/queries.h"

#include <algorithm>

namespace kiv {

std::vector<Mark> toggleMarkInList(std::vector<Mark> marks, const std::string& markType) {
    const auto has =
        std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.type == markType; });
    if (has) {
        marks.erase(std::remove_if(marks.begin(), marks.end(),
                                   [&](const Mark& m) { return m.type == markType; }),
                    marks.end());
    } else {
        marks.push_back(Mark{markType, std::nullopt});
    }
    return marks;
}

std::vector<Mark> StoredMarks::effectiveMarks(const Selection& selection,
                                              const Document& doc) const {
    // A stored but empty list counts as set: toggling off the last mark gives plain text and does
    // not fall back to the selection's marks.
    if (m_stored) return *m_stored;
    return marksAtSelection(selection, doc);
}

void StoredMarks::toggleStored(const std::string& markType, const Selection& selection,
                               const Document& doc) {
    m_stored = toggleMarkInList(effectiveMarks(selection, doc), markType);
}

void StoredMarks::dispatchInsertWithMarks(
    const std::u16string& text, const Selection& selection, const Document& doc,
    const std::function<void(const std::vector<Mark>&, const std::u16string&)>& insert) const {
    insert(effectiveMarks(selection, doc), text);
}

}  // namespace kiv
