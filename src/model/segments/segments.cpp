/*
 * Edits a block's inline content as a flat list of marked text runs. The functions share no state
 * and leave their input alone: they walk the runs from left to right with a running start offset,
 * cut the runs that the range touches and build a new list. The editing functions and both halves
 * of a split end in the normal form, so their results can be stored as block content directly.
 * sliceSegments and cloneSegments return runs without that pass. Adding and removing a mark share
 * one cutting routine and differ only in the callback they hand to it.
 */
#include "model/segments/segments.h"

#include <algorithm>

namespace kiv {

bool marksEqual(const std::vector<Mark>& a, const std::vector<Mark>& b) {
    return a == b;
}

// Folds each run into the last kept one when their marks are equal: bold "a", bold "b", plain "c"
// becomes bold "ab", plain "c". An empty run with other marks is dropped on the way, so the runs
// on its two sides can still merge.
Segments normalizeSegments(const Segments& segments) {
    if (segments.empty()) {
        return {TextSegment{}};
    }
    Segments result;
    result.reserve(segments.size());
    result.push_back(segments.front());
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const TextSegment& segment = segments[i];
        if (marksEqual(segment.marks, result.back().marks)) {
            result.back().text += segment.text;
        } else if (!segment.text.empty()) {
            result.push_back(segment);
        }
    }
    // Only the first run can still be empty here, since later ones are added only when they have
    // text. Erasing it therefore cannot bring two runs with equal marks together.
    std::erase_if(result, [](const TextSegment& s) { return s.text.empty(); });
    if (result.empty()) {
        return {TextSegment{}};
    }
    return result;
}

bool isNormalized(const Segments& segments) {
    if (segments.empty()) {
        return false;
    }
    // Empty content has exactly one normal form, so a lone empty run that still carries marks does
    // not count as normal.
    if (segments.size() == 1 && segments.front().text.empty()) {
        return segments.front().marks.empty();
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].text.empty()) {
            return false;
        }
        if (i > 0 && marksEqual(segments[i - 1].marks, segments[i].marks)) {
            return false;
        }
    }
    return true;
}

Segments insertIntoSegments(const Segments& segments, std::size_t offset, std::u16string_view text,
                            const std::vector<Mark>& marks) {
    Segments result;
    // The worst case splits one run in two and adds the new one between the halves, hence two
    // extra places.
    result.reserve(segments.size() + 2);
    std::size_t remaining = offset;
    bool placed = false;
    for (const TextSegment& segment : segments) {
        if (placed) {
            result.push_back(segment);
            continue;
        }
        const std::size_t length = segment.text.size();
        if (remaining > length) {
            result.push_back(segment);
            remaining -= length;
        } else if (remaining == length) {
            // Offset 3 in "abc" + "def" stops here, at the end of "abc". Setting placed makes the
            // rest of the list copy through, so the text goes in once.
            result.push_back(segment);
            result.push_back(TextSegment{std::u16string(text), marks});
            placed = true;
        } else {
            if (remaining > 0) {
                result.push_back(TextSegment{segment.text.substr(0, remaining), segment.marks});
            }
            result.push_back(TextSegment{std::u16string(text), marks});
            result.push_back(TextSegment{segment.text.substr(remaining), segment.marks});
            placed = true;
        }
    }
    // Reached when the offset lies past the end or the list is empty; the text is then appended.
    if (!placed) {
        result.push_back(TextSegment{std::u16string(text), marks});
    }
    return normalizeSegments(result);
}

Segments deleteFromSegments(const Segments& segments, std::size_t from, std::size_t to) {
    Segments result;
    result.reserve(segments.size());
    std::size_t start = 0;
    for (const TextSegment& segment : segments) {
        const std::size_t end = start + segment.text.size();
        if (end <= from || start >= to) {
            result.push_back(segment);
        } else {
            // The cut points are relative to the run. For "hello" at 10 to 15 and a deletion from
            // 12 to 14 they are 2 and 4, which keeps "he" + "o".
            const std::size_t cutFrom = from > start ? from - start : 0;
            const std::size_t cutTo = std::min(to, end) - start;
            std::u16string kept = segment.text.substr(0, cutFrom) + segment.text.substr(cutTo);
            if (!kept.empty()) {
                result.push_back(TextSegment{std::move(kept), segment.marks});
            }
        }
        start = end;
    }
    if (result.empty()) {
        return {TextSegment{}};
    }
    return normalizeSegments(result);
}

namespace {

// Cuts every segment that overlaps [from, to) into before / covered / after, and lets `change`
// rewrite the marks of the covered part.
template <class Change>
Segments rewriteRange(const Segments& segments, std::size_t from, std::size_t to, Change change) {
    Segments result;
    result.reserve(segments.size() + 2);
    std::size_t start = 0;
    for (const TextSegment& segment : segments) {
        const std::size_t end = start + segment.text.size();
        if (end > from && start < to) {
            // The covered part in units of this run: for "hello" at 0 and a range from 1 to 3, a
            // is 1 and b is 3, giving "h", "el" and "lo".
            const std::size_t a = from > start ? from - start : 0;
            const std::size_t b = std::min(to, end) - start;
            if (a > 0) {
                result.push_back(TextSegment{segment.text.substr(0, a), segment.marks});
            }
            TextSegment covered{segment.text.substr(a, b - a), segment.marks};
            change(covered.marks);
            result.push_back(std::move(covered));
            if (b < segment.text.size()) {
                result.push_back(TextSegment{segment.text.substr(b), segment.marks});
            }
        } else {
            result.push_back(segment);
        }
        start = end;
    }
    // Pieces whose marks turn out unchanged merge back here, so a change without effect leaves no
    // extra cuts behind.
    return normalizeSegments(result);
}

}  // namespace

Segments addMarkToSegments(const Segments& segments, std::size_t from, std::size_t to,
                           const Mark& mark) {
    return rewriteRange(segments, from, to, [&](std::vector<Mark>& marks) {
        // Only the type is compared. A caller that wants new attributes on an existing mark must
        // remove the old mark first, as SetMarkRangeStep::apply does.
        const bool has = std::any_of(marks.begin(), marks.end(),
                                     [&](const Mark& m) { return m.type == mark.type; });
        if (!has) {
            marks.push_back(mark);
        }
    });
}

Segments removeMarkFromSegments(const Segments& segments, std::size_t from, std::size_t to,
                                std::string_view markType) {
    return rewriteRange(segments, from, to, [&](std::vector<Mark>& marks) {
        std::erase_if(marks, [&](const Mark& m) { return m.type == markType; });
    });
}

std::pair<Segments, Segments> splitSegments(const Segments& segments, std::size_t offset) {
    Segments left;
    Segments right;
    std::size_t start = 0;
    for (const TextSegment& segment : segments) {
        const std::size_t end = start + segment.text.size();
        // A run that ends at the cut goes left and one that starts there goes right, so only a run
        // strictly around the offset is divided. Offset 4 in "ab" + "cdef" gives "ab", "cd" on the
        // left and "ef" on the right.
        if (end <= offset) {
            left.push_back(segment);
        } else if (start >= offset) {
            right.push_back(segment);
        } else {
            const std::size_t cut = offset - start;
            left.push_back(TextSegment{segment.text.substr(0, cut), segment.marks});
            right.push_back(TextSegment{segment.text.substr(cut), segment.marks});
        }
        start = end;
    }
    // A side that received nothing becomes one empty unmarked run, so both sides can serve as
    // block content.
    return {normalizeSegments(left), normalizeSegments(right)};
}

Segments cloneSegments(const Segments& segments) {
    return segments;
}

Segments sliceSegments(const Segments& segments, std::size_t from, std::size_t to) {
    Segments result;
    std::size_t start = 0;
    for (const TextSegment& segment : segments) {
        const std::size_t end = start + segment.text.size();
        if (end > from && start < to) {
            const std::size_t a = from > start ? from - start : 0;
            const std::size_t b = std::min(to, end) - start;
            // An empty range inside a run passes the outer test with a equal to b. Skipping it
            // keeps the result an empty list, which DeleteTextStep::invert checks for.
            if (b > a) {
                result.push_back(TextSegment{segment.text.substr(a, b - a), segment.marks});
            }
        }
        start = end;
    }
    return result;
}

}  // namespace kiv
