#pragma once

// What the painter needs to know of one block, as typed values: its kind with the kind's
// parameters (heading level, callout variant, todo state, collapsed summary) and its text with
// the styled runs. Made from the document block by the renderer, next to the view element, so
// that drawing never reads tag or class texts back from the view tree (which stays for the
// selection mapping).

#include "model/document/document.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kiv {

/// A run of a block's text with one set of styles: the unit of the inline content.
struct StyledRun {
    std::size_t from = 0;  // UTF-16 offsets in the block's text
    std::size_t to = 0;
    bool marked = false;  // its segment carries marks (some may have no look, like "link")
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::string textDecoration;  // "underline", "line-through" or both, in the marks' order
    bool code = false;
    bool noteLink = false;
    std::string noteId;
    std::string noteTitle;
    std::string highlight;  // the highlight's CSS colour; empty: none
    bool entity = false;
    std::string entityId;
    std::string entityType;
    std::string annotationId;

    /// Whether the run carries any style (a plain run is drawn as bare text).
    [[nodiscard]] bool styled() const {
        return bold || italic || underline || strikethrough || code || noteLink ||
               !highlight.empty() || entity;
    }
    bool operator==(const StyledRun&) const = default;
};

struct BlockLook {
    enum class Kind { Paragraph, Heading, Code, Quote, Callout, Todo, Collapsed, Hidden };

    Kind kind = Kind::Paragraph;
    int level = 0;                // headings: 1..6
    std::string variant;          // callouts: the normalised variant name
    bool checked = false;         // todo items
    std::u16string text;          // the text as drawn (empty for collapsed and hidden blocks)
    std::vector<StyledRun> runs;  // every run of the text, in order, plain ones included
    std::u16string summary;       // collapsed: the summary, "…" when it has none
    std::size_t badge = 0;        // collapsed: existing group members, 0 without a badge

    bool operator==(const BlockLook&) const = default;
};

/// The runs of `block`'s inline content: cut at every highlight and entity link border, each
/// run taking the first covering highlight and entity link in annotation order. Empty
/// segments give no run. O(segments × annotations).
[[nodiscard]] std::vector<StyledRun> styledRuns(const Block& block);

/// The look of `block` drawn in collapse state `state` ("hidden", "collapsed" or "expanded")
/// with `badge` existing group members.
[[nodiscard]] BlockLook blockLook(const Block& block, const std::string& state, std::size_t badge);

}  // namespace kiv
