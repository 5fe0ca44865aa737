/*
 * Implements the built-in editing commands as functions that turn a Command and its context into a
 * Transaction, and registers them by name with the engine. A handler checks its parameters and the
 * selection, adds steps to a builder and returns what it builds, or nullopt when it declines.
 * Handlers read ctx.doc as it was before their steps, so offsets and lengths are worked out from
 * the old text and the order of the steps matters. Insertion and both deletions share
 * deleteSelectionRange for an open selection; the collapse commands share the group helpers, and
 * the link commands share noteLinkMark.
 */
#include "editor/core/commands/builtin_commands.h"
#include "model/json/truthy.h"

#include "editor/core/commands/document_order.h"
#include "editor/core/commands/unicode_class.h"
#include "editor/core/params.h"
#include "model/document/counts.h"
#include "model/document/queries.h"
#include "model/steps/steps.h"
#include "model/text/utf.h"

#include <algorithm>
#include <cmath>

namespace kiv {

// Makes a double offset fit for an index, since converting an out-of-range double is undefined.
// NaN and negative values give 0, fractions are cut (3.7 gives 3) and anything above 9.0e15 stops
// there. The text's length is not known here, so an offset past the end stays past the end.
std::size_t toIndex(double offset) {
    if (std::isnan(offset) || offset <= 0) return 0;
    if (offset > 9.0e15) return static_cast<std::size_t>(9.0e15);
    return static_cast<std::size_t>(offset);
}

// Adds the steps that remove the selected content and returns the position where the caret
// belongs, the earlier end of the selection. It does not set the selection; the caller does that
// after adding its own steps.
DocumentPosition deleteSelectionRange(TransactionBuilder& builder, const Document& doc,
                                      const Selection& selection) {
    DocumentPosition start = selection.anchor;
    DocumentPosition end = selection.head;
    const bool bothExist = findBlock(doc, start.blockId) && findBlock(doc, end.blockId);
    if (bothExist) {
        // A selection may be made backwards, so the ends are put in document order first. Within
        // one block the offsets decide: anchor 7 and head 3 are swapped, and 3 to 7 is deleted.
        // Across blocks their order in the document decides.
        const int c = start.blockId == end.blockId ? (start.offset <= end.offset ? -1 : 1)
                                                   : compareBlocks(doc, start.blockId, end.blockId);
        if (c > 0) std::swap(start, end);
    }
    if (start.blockId == end.blockId) {
        builder.addStep(std::make_shared<DeleteTextStep>(start.blockId, toIndex(start.offset),
                                                         toIndex(end.offset)));
        return start;
    }
    const Block* startBlock = findBlock(doc, start.blockId);
    const Block* endBlock = findBlock(doc, end.blockId);
    // Without both blocks there is nothing to measure or merge, so no step is added and the caller
    // still gets a position.
    if (!startBlock || !endBlock) return start;
    // The work runs from the back to the front and merges last, when only the surviving text is
    // left. Selecting from offset 2 in "abcd" to offset 1 in "wxyz" first leaves "xyz", then
    // removes the blocks between, then leaves "ab", and the merge joins the two.
    if (end.offset > 0)
        builder.addStep(std::make_shared<DeleteTextStep>(end.blockId, 0, toIndex(end.offset)));
    auto between = blocksBetween(doc, start.blockId, end.blockId);
    for (auto it = between.rbegin(); it != between.rend(); ++it)
        builder.addStep(std::make_shared<DeleteBlockStep>(*it));
    const std::size_t length = blockTextLength(*startBlock);
    // Skipped when the selection starts at the end of its block, which would otherwise add an
    // empty deletion.
    if (start.offset < static_cast<double>(length))
        builder.addStep(
            std::make_shared<DeleteTextStep>(start.blockId, toIndex(start.offset), length));
    builder.addStep(std::make_shared<MergeBlocksStep>(start.blockId, end.blockId));
    return start;
}

// True when the text before `offset` ends in one space that follows a letter, a number or a
// closing bracket or quote. For "Hi " at offset 3 the space is at index 2 and the "i" at index 1
// decides. The comparison is negated so that NaN is refused as well.
bool isDoubleSpacePeriod(const Block& block, double offset) {
    if (!(offset >= 2)) return false;
    const std::u16string text = blockText(block);
    const std::size_t at = toIndex(offset);
    if (at > text.size() || at < 2) return false;
    if (text[at - 1] != u' ') return false;
    // The character before the space, as a code point (a surrogate pair counts as one).
    const char16_t unit = text[at - 2];
    char32_t cp = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF && at >= 3) {
        const char16_t high = text[at - 3];
        // Both halves are needed to classify a character outside the basic plane: D835 followed by
        // DC00 gives 0x10000 + (0x35 << 10) + 0 = 0x1D400. A low half without its partner is
        // looked up as it stands.
        if (high >= 0xD800 && high <= 0xDBFF)
            cp = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
    }
    if (isLetterOrNumber(cp)) return true;
    return cp == U')' || cp == U']' || cp == U'}' || cp == U'"' || cp == U'\u00BB' || cp == U'\'';
}

// The limit counts UTF-16 units. Exactly 80 units come back unchanged; longer text is cut to 80,
// loses the white space at the cut and gains an ellipsis, so a summary never exceeds 81 units.
std::u16string collapseSummary(const std::u16string& text) {
    if (text.size() <= 80) return text;
    std::u16string cut = text.substr(0, 80);
    while (!cut.empty() && isEcmaWhitespace(cut.back())) cut.pop_back();
    return cut + u"\u2026";
}

namespace {

using Handler = CommandHandler;

std::optional<Transaction> insertText(const Command& command, const CommandContext& ctx) {
    auto text = textParam(command.params, u"text");
    if (!text || text->empty()) return std::nullopt;
    // Marks given in `_marks` win over those at the selection. The fallback reads the old
    // document, so text typed over a selection can take on the marks of what it replaces.
    std::vector<Mark> marks;
    if (auto given = marksFromJson(command.params.find(u"_marks")))
        marks = std::move(*given);
    else
        marks = marksAtSelection(ctx.selection, ctx.doc);
    TransactionBuilder builder = ctx.createTransaction();
    DocumentPosition at = ctx.selection.anchor;
    // The deletion's steps must come before the insertion, which uses the start that is left. With
    // 2 to 4 selected in "abcdef", typing "X" deletes that range, inserts at 2 and puts the caret
    // at 3.
    if (!ctx.selection.isCollapsed) at = deleteSelectionRange(builder, ctx.doc, ctx.selection);
    builder.addStep(std::make_shared<InsertTextStep>(at.blockId, toIndex(at.offset), *text, marks));
    builder.setSelection(
        collapsedSelection(at.blockId, static_cast<double>(toIndex(at.offset) + text->size())));
    return builder.build();
}

// Tries three cases in order: an open selection is deleted, a caret inside a block removes what
// precedes it, and a caret at offset 0 merges the block into the one before it.
std::optional<Transaction> deleteBackward(const Command&, const CommandContext& ctx) {
    TransactionBuilder builder = ctx.createTransaction();
    const Selection& sel = ctx.selection;
    if (!sel.isCollapsed) {
        const DocumentPosition start = deleteSelectionRange(builder, ctx.doc, sel);
        builder.setSelection(collapsedSelection(start.blockId, start.offset));
        return builder.build();
    }
    if (sel.anchor.offset > 0) {
        const std::size_t at = toIndex(sel.anchor.offset);
        builder.addStep(std::make_shared<DeleteTextStep>(sel.anchor.blockId, at - 1, at));
        builder.setSelection(collapsedSelection(sel.anchor.blockId, static_cast<double>(at - 1)));
        return builder.build();
    }
    if (const Block* prev = previousInDocumentOrder(ctx.doc, sel.anchor.blockId)) {
        // The old length of the previous block is where the two texts will meet, so the caret goes
        // there: merging "de" into "abc" puts it at 3.
        const auto length = static_cast<double>(blockTextLength(*prev));
        builder.addStep(std::make_shared<MergeBlocksStep>(prev->id, sel.anchor.blockId));
        builder.setSelection(collapsedSelection(prev->id, length));
        return builder.build();
    }
    // At the very start: an empty transaction, which still counts as an edit.
    return builder.build();
}

// With a collapsed selection no new one is set, because the content removed lies after the caret.
// At the end of the last block the transaction is empty; nullopt is kept for a block that cannot
// be found.
std::optional<Transaction> deleteForward(const Command&, const CommandContext& ctx) {
    const Selection& sel = ctx.selection;
    TransactionBuilder builder = ctx.createTransaction();
    if (!sel.isCollapsed) {
        const DocumentPosition start = deleteSelectionRange(builder, ctx.doc, sel);
        builder.setSelection(collapsedSelection(start.blockId, start.offset));
        return builder.build();
    }
    const Block* block = findBlock(ctx.doc, sel.anchor.blockId);
    if (!block) return std::nullopt;
    const auto length = static_cast<double>(blockTextLength(*block));
    if (sel.anchor.offset < length) {
        const std::size_t at = toIndex(sel.anchor.offset);
        builder.addStep(std::make_shared<DeleteTextStep>(block->id, at, at + 1));
    } else if (const Block* next = nextInDocumentOrder(ctx.doc, block->id)) {
        // The caret's own block comes first and survives the merge, so the position in it stays
        // meaningful; deleteBackward passes the previous block first for the same reason.
        builder.addStep(std::make_shared<MergeBlocksStep>(block->id, next->id));
    }
    return builder.build();
}

std::optional<Transaction> splitBlock(const Command&, const CommandContext& ctx) {
    TransactionBuilder builder = ctx.createTransaction();
    // The step already knows the new block's id when it is made, before it is applied. Keeping the
    // pointer lets the caret be placed at the start of that block within the same transaction.
    auto step = std::make_shared<SplitBlockStep>(ctx.selection.anchor.blockId,
                                                 toIndex(ctx.selection.anchor.offset));
    builder.addStep(step);
    builder.setSelection(collapsedSelection(step->getNewBlockId(), 0));
    return builder.build();
}

// Works only on an open selection inside one block. The mark's type alone decides between adding
// and removing, whatever attributes an existing mark has, and an added mark carries none.
std::optional<Transaction> toggleMark(const Command& command, const CommandContext& ctx) {
    auto markType = stringParam(command.params, u"markType");
    const Selection& sel = ctx.selection;
    if (!markType || sel.isCollapsed || sel.anchor.blockId != sel.head.blockId) return std::nullopt;
    // Ordered here because the selection may run backwards: anchor 9 and head 4 give the range 4
    // to 9.
    const std::size_t from = toIndex(std::min(sel.anchor.offset, sel.head.offset));
    const std::size_t to = toIndex(std::max(sel.anchor.offset, sel.head.offset));
    const auto marks = marksAtSelection(sel, ctx.doc);
    const bool has =
        std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.type == *markType; });
    TransactionBuilder builder = ctx.createTransaction();
    if (has)
        builder.addStep(std::make_shared<RemoveMarkStep>(sel.anchor.blockId, from, to, *markType));
    else
        builder.addStep(std::make_shared<AddMarkStep>(sel.anchor.blockId, from, to,
                                                      Mark{*markType, std::nullopt}));
    return builder.build();
}

// Acts on the anchor's block alone, even if the selection reaches further. When the command gives
// no attributes, the step receives an empty object.
std::optional<Transaction> setBlockType(const Command& command, const CommandContext& ctx) {
    auto blockType = stringParam(command.params, u"blockType");
    if (!blockType) return std::nullopt;
    json::Object attrs = objectParam(command.params, u"attrs").value_or(json::Object{});
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<SetBlockTypeStep>(ctx.selection.anchor.blockId, *blockType,
                                                       std::move(attrs)));
    return builder.build();
}

// Pairs each collapse key with no value, which is how an update clears an attribute. Leaders,
// members and blocks collapsed alone can share this list, since it covers the keys of them all.
AttributeUpdates clearCollapse() {
    AttributeUpdates updates;
    for (auto key : COLLAPSE_ATTR_KEYS) updates.emplace_back(std::u16string(key), std::nullopt);
    return updates;
}

// A leader lists its members in collapseGroupIds, and a member names its leader in
// collapseGroupLeader. A block with neither was collapsed alone and is its own root. The result is
// null when the named leader is no longer in the document, so callers must allow for that.
const Block* groupRoot(const Document& doc, const Block& block) {
    if (block.attrs.find(u"collapseGroupIds")) return &block;
    if (const auto* leader = block.attrs.find(u"collapseGroupLeader"); leader && leader->isString())
        return findBlock(doc, toUtf8(leader->asString()));
    return &block;
}

// Clears the root and every member it lists. Members that no longer exist are skipped: a group
// whose member was deleted must still open.
void expandGroup(TransactionBuilder& builder, const Document& doc, const Block* root) {
    if (!root) return;
    builder.addStep(std::make_shared<SetBlockAttributesStep>(root->id, clearCollapse()));
    if (const auto* ids = root->attrs.find(u"collapseGroupIds"); ids && ids->isArray()) {
        for (const auto& id : ids->asArray()) {
            if (!id.isString()) continue;
            const std::string member = toUtf8(id.asString());
            if (findBlock(doc, member))
                builder.addStep(std::make_shared<SetBlockAttributesStep>(member, clearCollapse()));
        }
    }
}

// Opens when something selected is collapsed and collapses otherwise. One block is handled by
// itself; several become a group under the first block with enough text. No selected blocks, or
// only blocks with fewer than two UTF-16 units to collapse, give nullopt.
std::optional<Transaction> toggleCollapse(const Command&, const CommandContext& ctx) {
    const auto ids = selectedBlockIds(ctx.selection, ctx.doc);
    if (ids.empty()) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    if (ids.size() == 1) {
        const Block* block = findBlock(ctx.doc, ids.front());
        if (!block) return std::nullopt;
        if (json::isTruthy(block->attrs.find(u"collapsed"))) {
            // Going through the root means that toggling any single member opens the whole group,
            // not just that block.
            expandGroup(builder, ctx.doc, groupRoot(ctx.doc, *block));
            return builder.build();
        }
        const std::u16string text = blockText(*block);
        if (text.size() < 2) return std::nullopt;
        builder.addStep(std::make_shared<SetBlockAttributesStep>(
            block->id, AttributeUpdates{{u"collapsed", json::Value(true)},
                                        {u"summary", json::Value(collapseSummary(text))}}));
        builder.setSelection(collapsedSelection(block->id, 0));
        return builder.build();
    }
    std::vector<const Block*> blocks;
    for (const auto& id : ids)
        if (const Block* b = findBlock(ctx.doc, id)) blocks.push_back(b);
    const bool anyCollapsed = std::any_of(blocks.begin(), blocks.end(), [](const Block* b) {
        return json::isTruthy(b->attrs.find(u"collapsed"));
    });
    // One collapsed block among several is enough to make this an opening; the selected blocks
    // that are already open are left alone.
    if (anyCollapsed) {
        std::vector<std::string> roots;
        for (const Block* b : blocks) {
            if (!json::isTruthy(b->attrs.find(u"collapsed"))) continue;
            const Block* root = groupRoot(ctx.doc, *b);
            // Members of one group lead to the same root, so the ids already seen keep a group
            // from being expanded twice when several of its members are selected.
            if (!root || std::find(roots.begin(), roots.end(), root->id) != roots.end()) continue;
            roots.push_back(root->id);
            expandGroup(builder, ctx.doc, root);
        }
        // Reached with no roots when each collapsed block names a leader that is gone.
        if (roots.empty()) return std::nullopt;
        return builder.build();
    }
    // Blocks with fewer than two units stay out of the group and remain open. From "Milk", "" and
    // "Eggs" two are kept, and the summary reads "Milk · Eggs". Both lists grow together, so the
    // same index means the same block.
    std::vector<const Block*> kept;
    std::vector<std::u16string> texts;
    for (const Block* b : blocks) {
        std::u16string t = blockText(*b);
        if (t.size() >= 2) {
            kept.push_back(b);
            texts.push_back(std::move(t));
        }
    }
    if (kept.empty()) return std::nullopt;
    std::u16string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += u" \u00B7 ";
        joined += texts[i];
    }
    // The length limit applies to the joined text, so a long first block can take up the whole
    // summary.
    AttributeUpdates leader{{u"collapsed", json::Value(true)},
                            {u"summary", json::Value(collapseSummary(joined))}};
    // A single remaining block gets no member list and is stored just like one collapsed alone,
    // which groupRoot then treats as its own root.
    if (kept.size() > 1) {
        json::Array others;
        for (std::size_t i = 1; i < kept.size(); ++i)
            others.push_back(json::Value(fromUtf8(kept[i]->id)));
        leader.emplace_back(u"collapseGroupIds", json::Value(std::move(others)));
    }
    builder.addStep(std::make_shared<SetBlockAttributesStep>(kept.front()->id, std::move(leader)));
    // These back links must mirror the leader's list, since opening relies on both directions. For
    // blocks a, b and c, a holds the summary and the ids of b and c, while b and c hold only the
    // id of a.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        builder.addStep(std::make_shared<SetBlockAttributesStep>(
            kept[i]->id,
            AttributeUpdates{{u"collapsed", json::Value(true)},
                             {u"collapseGroupLeader", json::Value(fromUtf8(kept.front()->id))}}));
    }
    builder.setSelection(collapsedSelection(kept.front()->id, 0));
    return builder.build();
}

// Each call generates a new id, so repeating the command adds a second annotation instead of
// changing the first. The type must not be empty and the range must be readable; attributes are
// optional.
std::optional<Transaction> addAnnotation(const Command& command, const CommandContext& ctx) {
    auto type = stringParam(command.params, u"annotationType");
    auto range = rangeFromJson(command.params.find(u"range"));
    if (!type || type->empty() || !range) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<AddAnnotationStep>(
        Annotation{generateId(), *type,
                   objectParam(command.params, u"attributes").value_or(json::Object{}), *range}));
    return builder.build();
}

// Only checks that an id was given; whether such an annotation exists is not looked up here.
std::optional<Transaction> removeAnnotation(const Command& command, const CommandContext& ctx) {
    auto id = stringParam(command.params, u"annotationId");
    if (!id || id->empty()) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<RemoveAnnotationStep>(*id));
    return builder.build();
}

// Refuses a range whose two ends are equal. The colour is yellow unless the attributes hold one
// that is not null, and no other attribute is carried over into the highlight.
std::optional<Transaction> highlightDraw(const Command& command, const CommandContext& ctx) {
    auto range = rangeFromJson(command.params.find(u"range"));
    if (!range || range->anchor == range->head) return std::nullopt;
    json::Value color(u"yellow");
    if (auto attrs = objectParam(command.params, u"attributes"))
        if (const auto* c = attrs->find(u"color"); c && !c->isNull()) color = *c;
    json::Object annotationAttrs;
    annotationAttrs.set(u"color", color);
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<AddAnnotationStep>(
        Annotation{generateId(), "highlight", annotationAttrs, *range}));
    return builder.build();
}

// Cuts the range out of the highlights it overlaps. A highlight is not shortened in place: it is
// removed, and what sticks out on either side is added again under a new id with the same
// attributes. Erasing 4 to 6 from a highlight over 2 to 10 leaves 2 to 4 and 6 to 10.
std::optional<Transaction> highlightErase(const Command& command, const CommandContext& ctx) {
    auto range = rangeFromJson(command.params.find(u"range"));
    if (!range) return std::nullopt;
    const Document& doc = ctx.doc;
    auto cmp = [&](const DocumentPosition& a, const DocumentPosition& b) {
        return comparePositionsMissingFirst(doc, a, b);
    };
    DocumentPosition start = range->anchor;
    DocumentPosition end = range->head;
    if (cmp(start, end) > 0) std::swap(start, end);
    if (cmp(start, end) == 0) return std::nullopt;

    // Highlights are stored in two places, on their blocks and, for those that cross blocks, on
    // the document, so both are searched. The pointers refer into ctx.doc, which stays unchanged
    // while the transaction is being built.
    std::vector<const Annotation*> highlights;
    for (const Block* block : flattenBlocks(doc))
        for (const auto& a : block->annotations)
            if (a.type == "highlight") highlights.push_back(&a);
    for (const auto& a : doc.crossBlockAnnotations)
        if (a.type == "highlight") highlights.push_back(&a);

    std::vector<std::string> removed;
    std::vector<Annotation> kept;
    for (const Annotation* h : highlights) {
        DocumentPosition a = h->range.anchor;
        DocumentPosition b = h->range.head;
        if (cmp(a, b) > 0) std::swap(a, b);
        // Both comparisons are strict, so ranges that merely touch do not overlap: a highlight
        // over 2 to 4 is left alone when 4 to 6 is erased.
        if (!(cmp(a, end) < 0 && cmp(start, b) < 0)) continue;
        removed.push_back(h->id);
        // Each side is kept only if something remains there. A highlight over 4 to 8 with 2 to 6
        // erased has no left piece and keeps 6 to 8 on the right.
        if (cmp(a, start) < 0)
            kept.push_back(Annotation{generateId(), h->type, h->attrs, DocumentRange{a, start}});
        if (cmp(end, b) < 0)
            kept.push_back(Annotation{generateId(), h->type, h->attrs, DocumentRange{end, b}});
    }
    if (removed.empty()) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    for (const auto& id : removed) builder.addStep(std::make_shared<RemoveAnnotationStep>(id));
    for (auto& k : kept) builder.addStep(std::make_shared<AddAnnotationStep>(std::move(k)));
    return builder.build();
}

// Builds the mark for both link commands, so inserted and linked text carry the same attributes.
// The title is stored next to the id as a copy of what the command gave.
Mark noteLinkMark(const std::u16string& noteId, const std::u16string& noteTitle) {
    json::Object attrs;
    attrs.set(u"noteId", json::Value(noteId));
    attrs.set(u"noteTitle", json::Value(noteTitle));
    return Mark{"noteLink", json::Value(std::move(attrs))};
}

std::optional<Transaction> insertNoteLink(const Command& command, const CommandContext& ctx) {
    auto noteId = textParam(command.params, u"noteId");
    auto noteTitle = textParam(command.params, u"noteTitle");
    if (!noteId || noteId->empty() || !noteTitle || noteTitle->empty()) return std::nullopt;
    const std::string& blockId = ctx.selection.anchor.blockId;
    auto from = numberParam(command.params, u"replaceFrom");
    auto to = numberParam(command.params, u"replaceTo");
    TransactionBuilder builder = ctx.createTransaction();
    std::size_t at = toIndex(ctx.selection.anchor.offset);
    // Replaces a stretch of the anchor's block only when both bounds are given; otherwise the
    // title goes in at the anchor. With 5, 9 and the title "Plan", 5 to 9 is deleted, the title is
    // inserted at 5 and the caret ends at 5 + 4 = 9.
    if (from && to) {
        at = toIndex(*from);
        // A reversed pair becomes an empty range instead of one that ends before it starts: 9 and
        // 5 give 9 to 9.
        builder.addStep(std::make_shared<DeleteTextStep>(blockId, at, std::max(at, toIndex(*to))));
    }
    builder.addStep(std::make_shared<InsertTextStep>(
        blockId, at, *noteTitle, std::vector<Mark>{noteLinkMark(*noteId, *noteTitle)}));
    builder.setSelection(collapsedSelection(blockId, static_cast<double>(at + noteTitle->size())));
    return builder.build();
}

// Turns text that is already there into a link and leaves the text and the selection as they are.
// Explicit `blockId`, `from` and `to` take precedence, and `range` fills in what is absent. Id and
// title are trimmed first, so a blank one counts as missing.
std::optional<Transaction> linkTextToNote(const Command& command, const CommandContext& ctx) {
    auto noteIdRaw = textParam(command.params, u"noteId");
    auto noteTitleRaw = textParam(command.params, u"noteTitle");
    if (!noteIdRaw || !noteTitleRaw) return std::nullopt;
    const std::u16string noteId(trimEcmaWhitespace(*noteIdRaw));
    const std::u16string noteTitle(trimEcmaWhitespace(*noteTitleRaw));
    if (noteId.empty() || noteTitle.empty()) return std::nullopt;
    auto range = rangeFromJson(command.params.find(u"range"));
    std::optional<std::string> blockId = stringParam(command.params, u"blockId");
    if (!blockId && range) blockId = range->anchor.blockId;
    if (!blockId) return std::nullopt;
    const Block* block = findBlock(ctx.doc, *blockId);
    if (!block) return std::nullopt;
    auto from = numberParam(command.params, u"from");
    auto to = numberParam(command.params, u"to");
    // The range supplies offsets only if both of its ends lie in the chosen block, because an
    // offset from another block would point at unrelated text. A bound given explicitly is kept
    // even when the other comes from the range.
    if ((!from || !to) && range && range->anchor.blockId == *blockId &&
        range->head.blockId == *blockId) {
        if (!from) from = std::min(range->anchor.offset, range->head.offset);
        if (!to) to = std::max(range->anchor.offset, range->head.offset);
    }
    // NaN has to be refused before the clamp, which would pass it on.
    if (!from || !to || std::isnan(*from) || std::isnan(*to)) return std::nullopt;
    const auto length = static_cast<double>(blockTextLength(*block));
    // In a block of length 10, bounds 12 and 3 become 10 and 3 and are then swapped to 3 and 10.
    // Bounds 15 and 20 both become 10, which leaves nothing to link and gives nullopt below.
    double a = std::clamp(*from, 0.0, length);
    double b = std::clamp(*to, 0.0, length);
    if (a > b) std::swap(a, b);
    if (!(a < b)) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<SetMarkRangeStep>(
        block->id, toIndex(a), toIndex(b), "noteLink", noteLinkMark(noteId, noteTitle)));
    return builder.build();
}

}  // namespace

// These strings are the names by which the handlers are reached, so renaming one means changing
// the places that send it too. The two with the "gesture:" prefix take their range from the
// command and do not use the selection.
void registerBuiltinCommands(TransactionEngine& engine) {
    engine.registerCommand("insertText", insertText);
    engine.registerCommand("deleteBackward", deleteBackward);
    engine.registerCommand("deleteForward", deleteForward);
    engine.registerCommand("splitBlock", splitBlock);
    engine.registerCommand("toggleMark", toggleMark);
    engine.registerCommand("setBlockType", setBlockType);
    engine.registerCommand("toggleCollapse", toggleCollapse);
    engine.registerCommand("addAnnotation", addAnnotation);
    engine.registerCommand("removeAnnotation", removeAnnotation);
    engine.registerCommand("gesture:highlightDraw", highlightDraw);
    engine.registerCommand("gesture:highlightErase", highlightErase);
    engine.registerCommand("linkTextToNote", linkTextToNote);
    engine.registerCommand("insertNoteLink", insertNoteLink);
}

}  // namespace kiv
