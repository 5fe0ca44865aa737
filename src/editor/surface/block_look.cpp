/*
 * Turns a document block into plain drawing data. blockLook picks the kind from the collapse state
 * first and the block type second; hidden and collapsed blocks return early without text or runs.
 * For the rest it joins the segment texts and takes the runs from styledRuns, which cuts each
 * segment at annotation borders. Both count offsets over the same concatenated text, so a run's
 * range can be used directly on the look's text.
 */
#include "editor/surface/block_look.h"

#include "model/document/catalogs.h"
#include "model/json/truthy.h"
#include "model/text/utf.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// A missing attribute and one that is not a string both give the fallback.
std::string stringAttr(const json::Object& attrs, std::u16string_view key, std::string fallback) {
    const json::Value* v = attrs.find(key);
    return v && v->isString() ? toUtf8(v->asString()) : std::move(fallback);
}

std::string markAttr(const Mark& mark, std::u16string_view key) {
    if (!mark.attrs) return {};
    const json::Value* v = mark.attrs->get(key);
    return v && v->isString() ? toUtf8(v->asString()) : std::string();
}

struct Span {
    double from;
    double to;
    const Annotation* annotation;
};

}  // namespace

std::vector<StyledRun> styledRuns(const Block& block) {
    std::vector<StyledRun> runs;
    std::vector<Span> highlights;
    std::vector<Span> entities;
    for (const Annotation& a : block.annotations) {
        // A range made backwards has its head before its anchor; ordering the two lets the code
        // below rely on from <= to.
        const double from = std::min(a.range.anchor.offset, a.range.head.offset);
        const double to = std::max(a.range.anchor.offset, a.range.head.offset);
        if (a.type == "highlight")
            highlights.push_back({from, to, &a});
        else if (a.type == "entity-link")
            entities.push_back({from, to, &a});
    }

    double offset = 0;
    std::vector<double> cuts;
    for (const TextSegment& segment : block.content) {
        if (segment.text.empty()) continue;
        const double a = offset;
        const auto length = static_cast<double>(segment.text.size());
        offset += length;
        // Cuts are relative to the segment. For a segment starting at 5 with length 10 and a
        // highlight over 8 to 20, they are 0, 3 and 10, which gives the runs 5 to 8 and 8 to 15.
        cuts.assign({0, length});
        auto addCuts = [&](const std::vector<Span>& spans) {
            for (const Span& s : spans) {
                // The strict comparisons leave out spans that merely touch the segment. An empty
                // span inside it still cuts the segment, though it covers neither piece.
                if (s.from < a + length && s.to > a) {
                    cuts.push_back(std::clamp(s.from - a, 0.0, length));
                    cuts.push_back(std::clamp(s.to - a, 0.0, length));
                }
            }
        };
        addCuts(highlights);
        addCuts(entities);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const double lo = cuts[i];
            const double hi = cuts[i + 1];
            if (hi <= lo) continue;
            auto covering = [&](const std::vector<Span>& spans) -> const Annotation* {
                for (const Span& s : spans)
                    if (s.from <= a + lo && s.to >= a + hi) return s.annotation;
                return nullptr;
            };
            StyledRun run;
            run.from = static_cast<std::size_t>(a + lo);
            run.to = static_cast<std::size_t>(a + hi);
            // Set for marks of unknown type too, which leave all the style flags below unset.
            run.marked = !segment.marks.empty();
            for (const Mark& mark : segment.marks) {
                if (mark.type == "bold")
                    run.bold = true;
                else if (mark.type == "italic")
                    run.italic = true;
                else if (mark.type == "code")
                    run.code = true;
                else if (mark.type == "underline" || mark.type == "strikethrough") {
                    (mark.type == "underline" ? run.underline : run.strikethrough) = true;
                    const std::string_view line =
                        mark.type == "underline" ? "underline" : "line-through";
                    run.textDecoration.append(run.textDecoration.empty() ? "" : " ").append(line);
                } else if (mark.type == "noteLink") {
                    run.noteLink = true;
                    run.noteId = markAttr(mark, u"noteId");
                    run.noteTitle = markAttr(mark, u"noteTitle");
                }
            }
            // A highlight without a text colour is looked up as yellow.
            if (const Annotation* h = covering(highlights))
                run.highlight =
                    std::string(highlightBackground(stringAttr(h->attrs, u"color", "yellow")));
            if (const Annotation* e = covering(entities)) {
                run.entity = true;
                run.entityId = stringAttr(e->attrs, u"entityId", "");
                run.entityType = stringAttr(e->attrs, u"entityType", "custom");
                run.annotationId = e->id;
            }
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

BlockLook blockLook(const Block& block, const std::string& state, std::size_t badge) {
    BlockLook look;
    // Tested before the collapsed state and the type, as a hidden block needs nothing but its
    // kind.
    if (state == "hidden") {
        look.kind = BlockLook::Kind::Hidden;
        return look;
    }
    if (state == "collapsed") {
        look.kind = BlockLook::Kind::Collapsed;
        const json::Value* s = block.attrs.find(u"summary");
        // A missing, empty or non-text summary becomes an ellipsis, so a collapsed block has
        // something to show.
        look.summary =
            s && s->isString() && !s->asString().empty() ? s->asString() : std::u16string(1, u'…');
        look.badge = badge;
        return look;
    }
    if (block.type == "heading") {
        look.kind = BlockLook::Kind::Heading;
        double level = 1;
        // NaN has to be kept out: clamp would let it through, and converting it to int is
        // undefined. A missing or unusable level stays 1, while 0 becomes 1, 2.7 becomes 2 and 9
        // becomes 6.
        if (const json::Value* v = block.attrs.find(u"level");
            v && v->isNumber() && !std::isnan(v->asNumber()))
            level = std::clamp(v->asNumber(), 1.0, 6.0);
        look.level = static_cast<int>(std::floor(level));
    } else if (block.type == "code")
        look.kind = BlockLook::Kind::Code;
    else if (block.type == "blockquote")
        look.kind = BlockLook::Kind::Quote;
    else if (block.type == "callout") {
        look.kind = BlockLook::Kind::Callout;
        look.variant = toUtf8(normalizeCalloutVariant(block.attrs.find(u"variant")));
    } else if (block.type == "todo-item") {
        look.kind = BlockLook::Kind::Todo;
        look.checked = json::isTruthy(block.attrs.find(u"checked"));
    }
    // Joined in segment order without separators, which is what the run offsets from styledRuns
    // count on.
    for (const TextSegment& segment : block.content) look.text += segment.text;
    look.runs = styledRuns(block);
    return look;
}

}  // namespace kiv
