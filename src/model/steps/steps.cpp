/*
 * Implements the steps that change a document: for each one its JSON arguments, its application,
 * its inverse and its re-targeting through a mapping. An apply method finds the block by id,
 * records what the inverse will need, and lets withBlock build a new document from a changed copy,
 * so the input stays as it was. The inverse is made from that record, not from the document passed
 * in, so apply has to come first. Text steps return a mapping that shifts offsets in their block;
 * the others return one shared identity mapping. Text and mark changes are delegated to the
 * segment functions, which keep the content normalised.
 */
#include "model/steps/steps.h"

#include <algorithm>

#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/segments/segments.h"
#include "model/text/utf.h"

namespace kiv {

namespace {

[[noreturn]] void blockNotFound(const std::string& id) {
    throw StepError("Block " + id + " not found");
}

// Looks the block up before anything is built, so a missing id ends the step with StepError and no
// partial result. The path holds indexes and is valid only for a document with the same
// arrangement of blocks.
BlockPath requirePath(const Document& doc, const std::string& id) {
    auto path = doc.blocks.find(id);
    if (!path) {
        blockNotFound(id);
    }
    return *path;
}

// A new document in which the block at `path` is replaced by `change` applied to a copy of it.
// Only the block's top-level ancestor is copied; every other block stays shared.
template <class Change>
Document withBlock(const Document& doc, const BlockPath& path, Change&& change) {
    // Starting from a copy of the whole document carries over everything besides the blocks, such
    // as the cross-block annotations.
    Document result = doc;
    Block top = doc.blocks[path.topIndex];
    Block* target = &top;
    // Each entry is a child index one level deeper: topIndex 2 with childPath 0, 3 leads to the
    // fourth child of the first child of the third top-level block.
    for (std::size_t i : path.childPath) {
        target = &target->children[i];
    }
    // The callback runs exactly once. Callers rely on that when they move a value into the block
    // from inside it.
    change(*target);
    result.blocks = doc.blocks.set(path.topIndex, std::move(top));
    return result;
}

// A new document without the block at `path` (its children go with it).
Document withoutBlock(const Document& doc, const BlockPath& path) {
    if (path.childPath.empty()) {
        Document result = doc;
        result.blocks = doc.blocks.erase(path.topIndex);
        return result;
    }
    BlockPath parent = path;
    // Dropping the last index turns the path of the block into the path of its parent, whose child
    // list is the one to change.
    parent.childPath.pop_back();
    const std::size_t index = path.childPath.back();
    return withBlock(doc, parent, [&](Block& block) {
        block.children.erase(block.children.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

// A new document with `block` inserted at `index` of the list that holds the block at `path`'s
// parent level (the top level for an empty child path) — used to insert after a sibling.
Document withSiblingInserted(const Document& doc, const BlockPath& siblingPath, std::size_t index,
                             Block block) {
    if (siblingPath.childPath.empty()) {
        Document result = doc;
        result.blocks = doc.blocks.insert(index, std::move(block));
        return result;
    }
    BlockPath parent = siblingPath;
    parent.childPath.pop_back();
    return withBlock(doc, parent, [&](Block& p) {
        // An index past the end of the child list becomes an append, because inserting beyond
        // end() would be undefined.
        index = std::min(index, p.children.size());
        p.children.insert(p.children.begin() + static_cast<std::ptrdiff_t>(index),
                          std::move(block));
    });
}

void removeCollapseKeys(json::Object& attrs) {
    for (auto key : COLLAPSE_ATTR_KEYS) {
        attrs.erase(key);
    }
}

// Mapped offsets are doubles. Zero, negative values and NaN all give 0, and a fraction is cut off.
std::size_t mappedOffset(const DocumentPosition& position) {
    return position.offset > 0 ? static_cast<std::size_t>(position.offset) : 0;
}

json::Value jsonString(std::string_view utf8) {
    return json::Value(fromUtf8(utf8));
}

json::Value marksToJson(const std::vector<Mark>& marks) {
    json::Array array;
    for (const auto& mark : marks) {
        array.push_back(markToJson(mark));
    }
    return array;
}

json::Value attrsToJson(const json::Object& attrs) {
    return json::Value(attrs);
}

std::shared_ptr<OffsetMapping> offsetMapping(const std::string& blockId, std::size_t at,
                                             double delta) {
    return std::make_shared<OffsetMapping>(blockId, static_cast<double>(at), delta);
}

// The mapping holds no data and is const, so a single instance, created on first use, can be
// shared by all results.
const MappingPtr& identity() {
    static const MappingPtr mapping = std::make_shared<IdentityMapping>();
    return mapping;
}

}  // namespace

// Decides the type of the second half when SplitBlockStep divides a block: splitting one of these
// types continues with a paragraph, while other types continue with their own type.
bool splitsToParagraph(std::string_view type) {
    return type == "heading" || type == "callout" || type == "blockquote" || type == "code";
}

// --- deleteText -------------------------------------------------------------------------------

json::Object DeleteTextStep::params() const {
    return {{u"blockId", jsonString(blockId)}, {u"from", from}, {u"to", to}};
}

StepResult DeleteTextStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    const Block& block = *doc.blocks.blockAt(path);
    // The deleted runs are recorded with their marks before the deletion, so that undo can bring
    // back the formatting as well as the text. For "hello" and a range from 2 to 5 the record is
    // "llo" and the block keeps "he".
    m_deletedSegments = sliceSegments(block.content, from, to);
    std::u16string text;
    for (const auto& segment : m_deletedSegments) {
        text += segment.text;
    }
    m_deletedText = std::move(text);
    Document result = withBlock(
        doc, path, [&](Block& b) { b.content = deleteFromSegments(b.content, from, to); });
    // Both ends are converted to double before the subtraction, because std::size_t has no
    // negative values. A range from 2 to 5 gives a delta of -3.
    const double delta = -(static_cast<double>(to) - static_cast<double>(from));
    return {std::move(result), offsetMapping(blockId, from, delta)};
}

// The recorded runs go back in at the start of the range. When the range covered no text there are
// none, and the recorded text is empty too, so the inverse then inserts nothing.
StepPtr DeleteTextStep::invert(const Document& /*doc*/) const {
    if (!m_deletedSegments.empty()) {
        return std::make_shared<InsertTextStep>(blockId, from, m_deletedSegments);
    }
    return std::make_shared<InsertTextStep>(blockId, from, m_deletedText.value_or(u""));
}

// Both ends are mapped with the default Bias::Right, so text inserted exactly at the start pushes
// the whole range on: after 3 units are inserted at 2, a deletion from 2 to 5 becomes 5 to 8.
StepPtr DeleteTextStep::map(const Mapping& mapping) const {
    const auto a = mapping.map({blockId, static_cast<double>(from)});
    const auto b = mapping.map({blockId, static_cast<double>(to)});
    return std::make_shared<DeleteTextStep>(a.blockId, mappedOffset(a), mappedOffset(b));
}

// --- insertText -------------------------------------------------------------------------------

InsertTextStep::InsertTextStep(std::string blockId, std::size_t offset, Segments runs)
    : blockId(std::move(blockId)), offset(offset) {
    // The joined text has to be built before the runs are moved away. apply takes the mapping's
    // delta from its length, and invert the length of the range to delete.
    for (const auto& run : runs) {
        text += run.text;
    }
    segments = std::move(runs);
}

// The joined text is written even when there are runs. "segments" appears only for a step that was
// made from runs, and its presence is what makes readStep choose that form again.
json::Object InsertTextStep::params() const {
    json::Object params{{u"blockId", jsonString(blockId)},
                        {u"offset", offset},
                        {u"text", text},
                        {u"marks", marksToJson(marks)}};
    if (segments) {
        params.set(u"segments", segmentsToJson(*segments));
    }
    return params;
}

StepResult InsertTextStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    // Text placed past the end is appended, so the place where it really lands is recorded.
    // Inserting "ab" at 10 into a block of 4 units lands at 4, and the inverse must delete from 4
    // to 6.
    m_insertedAt = std::min(offset, blockTextLength(*doc.blocks.blockAt(path)));
    Document result = withBlock(doc, path, [&](Block& b) {
        if (!segments) {
            b.content = insertIntoSegments(b.content, offset, text, marks);
            return;
        }
        // Each run goes in directly behind the previous one: runs of 2 and 3 units at offset 5 are
        // inserted at 5 and 7. This also holds past the end, where each of them is appended in
        // turn.
        std::size_t at = offset;
        for (const auto& run : *segments) {
            if (run.text.empty()) {
                continue;
            }
            b.content = insertIntoSegments(b.content, at, run.text, run.marks);
            at += run.text.size();
        }
        // With no text inserted, insertIntoSegments never ran, so the content is normalised here
        // to give the same form as the other path.
        if (segments->empty() || at == offset) {
            b.content = normalizeSegments(b.content);
        }
    });
    return {std::move(result), offsetMapping(blockId, offset, static_cast<double>(text.size()))};
}

StepPtr InsertTextStep::invert(const Document& /*doc*/) const {
    const std::size_t at = m_insertedAt.value_or(offset);
    return std::make_shared<DeleteTextStep>(blockId, at, at + text.size());
}

StepPtr InsertTextStep::map(const Mapping& mapping) const {
    const auto at = mapping.map({blockId, static_cast<double>(offset)});
    // Copying the step keeps whichever form it has, text with marks or runs. The recorded place
    // belongs to an application of the original, so it is cleared and invert falls back to the
    // mapped offset until the copy is applied.
    auto step = std::make_shared<InsertTextStep>(*this);
    step->blockId = at.blockId;
    step->offset = mappedOffset(at);
    step->m_insertedAt.reset();
    return step;
}

// --- mergeBlocks ------------------------------------------------------------------------------

json::Object MergeBlocksStep::params() const {
    return {{u"firstBlockId", jsonString(firstBlockId)},
            {u"secondBlockId", jsonString(secondBlockId)}};
}

StepResult MergeBlocksStep::apply(const Document& doc) {
    const auto firstPath = doc.blocks.find(firstBlockId);
    const auto secondPath = doc.blocks.find(secondBlockId);
    // Both blocks are looked up before either is touched, so a missing one leaves nothing half
    // merged.
    if (!firstPath || !secondPath) {
        throw StepError("Block not found for merge");
    }
    const Block second = *doc.blocks.blockAt(*secondPath);
    // The length of the first block before the join is where the second block's text begins. It is
    // both the shift for the annotations below and the offset at which the inverse splits again.
    const std::size_t splitOffset = blockTextLength(*doc.blocks.blockAt(*firstPath));
    m_splitOffset = splitOffset;
    Document merged = withBlock(doc, *firstPath, [&](Block& first) {
        Segments joined = first.content;
        joined.insert(joined.end(), second.content.begin(), second.content.end());
        // The last run of the first block and the first run of the second may carry equal marks,
        // and an empty block brings an empty run; normalising merges the former and drops the
        // latter.
        first.content = normalizeSegments(joined);
        removeCollapseKeys(first.attrs);
        const auto shift = static_cast<double>(splitOffset);
        // Annotations move along with their text. When the first block had 3 units, a range from 1
        // to 2 in the second block becomes 4 to 5 in the first, and both ends take the first
        // block's id.
        for (Annotation annotation : second.annotations) {
            annotation.range.anchor = {firstBlockId, annotation.range.anchor.offset + shift};
            annotation.range.head = {firstBlockId, annotation.range.head.offset + shift};
            first.annotations.push_back(std::move(annotation));
        }
    });
    // The first block's change may have moved nothing, but find the second again by id so that
    // the removal hits the block as it stands now.
    const auto removePath = merged.blocks.find(secondBlockId);
    if (removePath) {
        merged = withoutBlock(merged, *removePath);
    }
    return {std::move(merged), identity()};
}

// Splitting under the old second id gives the new block the id that the merged one had, so later
// steps that name it find it again.
StepPtr MergeBlocksStep::invert(const Document& /*doc*/) const {
    return std::make_shared<SplitBlockStep>(firstBlockId, m_splitOffset.value_or(0), secondBlockId);
}

StepPtr MergeBlocksStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<MergeBlocksStep>(firstBlockId, secondBlockId);
}

// --- splitBlock -------------------------------------------------------------------------------

SplitBlockStep::SplitBlockStep(std::string blockId, std::size_t offset,
                               std::optional<std::string> newBlockId)
    : blockId(std::move(blockId)),
      offset(offset),
      m_newBlockId(newBlockId ? std::move(*newBlockId) : generateId()) {}

// The id is written even when it was generated, so a step read back from JSON creates its block
// under the same id.
json::Object SplitBlockStep::params() const {
    return {{u"blockId", jsonString(blockId)},
            {u"offset", offset},
            {u"newBlockId", jsonString(m_newBlockId)}};
}

// The original block keeps the left half and its place, and a new block with the right half is
// inserted straight after it in the same list. Splitting a heading "Hello" at 2 leaves the heading
// "He", followed by a paragraph "llo".
StepResult SplitBlockStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    const Block& block = *doc.blocks.blockAt(path);
    auto halves = splitSegments(block.content, offset);
    Segments left = std::move(halves.first);
    Segments right = std::move(halves.second);
    Block fresh;
    fresh.id = m_newBlockId;
    fresh.type = splitsToParagraph(block.type) ? "paragraph" : block.type;
    // Attributes are carried over only when the type stays the same, since those of a heading, for
    // example, belong to the heading and not to the paragraph that follows.
    if (fresh.type == block.type) {
        fresh.attrs = block.attrs;
    }
    removeCollapseKeys(fresh.attrs);
    // This comes after the attributes were copied, so the second half of a ticked item starts out
    // unticked.
    if (block.type == "todo-item") {
        fresh.attrs.set(u"checked", false);
    }
    fresh.content = std::move(right);
    // The position right behind the block, counted in the list that holds it: the top level or its
    // parent's children.
    const std::size_t index = (path.childPath.empty() ? path.topIndex : path.childPath.back()) + 1;
    Document result = withBlock(doc, path, [&](Block& b) { b.content = std::move(left); });
    // The path is still good for the changed document, because replacing the content of a block
    // moves no block.
    result = withSiblingInserted(result, path, index, std::move(fresh));
    return {std::move(result), identity()};
}

// The id was fixed in the constructor, so the merge can name the new block, and applying the step
// again creates it under the same id.
StepPtr SplitBlockStep::invert(const Document& /*doc*/) const {
    return std::make_shared<MergeBlocksStep>(blockId, m_newBlockId);
}

StepPtr SplitBlockStep::map(const Mapping& mapping) const {
    const auto at = mapping.map({blockId, static_cast<double>(offset)});
    return std::make_shared<SplitBlockStep>(at.blockId, mappedOffset(at));
}

// --- addMark / removeMark / setMarkRange ------------------------------------------------------

json::Object AddMarkStep::params() const {
    return {{u"blockId", jsonString(blockId)},
            {u"from", from},
            {u"to", to},
            {u"mark", markToJson(mark)}};
}

StepResult AddMarkStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    Document result = withBlock(
        doc, path, [&](Block& b) { b.content = addMarkToSegments(b.content, from, to, mark); });
    return {std::move(result), identity()};
}

StepPtr AddMarkStep::invert(const Document& /*doc*/) const {
    return std::make_shared<RemoveMarkStep>(blockId, from, to, mark.type);
}

StepPtr AddMarkStep::map(const Mapping& mapping) const {
    const auto a = mapping.map({blockId, static_cast<double>(from)});
    const auto b = mapping.map({blockId, static_cast<double>(to)});
    return std::make_shared<AddMarkStep>(a.blockId, mappedOffset(a), mappedOffset(b), mark);
}

json::Object RemoveMarkStep::params() const {
    return {{u"blockId", jsonString(blockId)},
            {u"from", from},
            {u"to", to},
            {u"markType", jsonString(markType)}};
}

StepResult RemoveMarkStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    Document result = withBlock(doc, path, [&](Block& b) {
        b.content = removeMarkFromSegments(b.content, from, to, markType);
    });
    return {std::move(result), identity()};
}

StepPtr RemoveMarkStep::invert(const Document& /*doc*/) const {
    return std::make_shared<AddMarkStep>(blockId, from, to, Mark{markType, std::nullopt});
}

StepPtr RemoveMarkStep::map(const Mapping& mapping) const {
    const auto a = mapping.map({blockId, static_cast<double>(from)});
    const auto b = mapping.map({blockId, static_cast<double>(to)});
    return std::make_shared<RemoveMarkStep>(a.blockId, mappedOffset(a), mappedOffset(b), markType);
}

json::Object SetMarkRangeStep::params() const {
    return {{u"blockId", jsonString(blockId)},
            {u"from", from},
            {u"to", to},
            {u"markType", jsonString(markType)},
            {u"mark", markToJson(mark)}};
}

StepResult SetMarkRangeStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    // The whole content is kept, because parts of the range may have had different marks of this
    // type, or none, and a single mark could not describe that.
    m_previousContent = doc.blocks.blockAt(path)->content;
    Document result = withBlock(doc, path, [&](Block& b) {
        // Removal must come first: addMarkToSegments leaves a part alone when it already has a
        // mark of the same type, so the old attributes would otherwise survive.
        b.content = addMarkToSegments(removeMarkFromSegments(b.content, from, to, markType), from,
                                      to, mark);
    });
    return {std::move(result), identity()};
}

StepPtr SetMarkRangeStep::invert(const Document& /*doc*/) const {
    // The fallback is the normal form of empty content; after an apply the recorded content is
    // used.
    return std::make_shared<RestoreBlockContentStep>(
        blockId, m_previousContent.value_or(Segments{TextSegment{}}));
}

StepPtr SetMarkRangeStep::map(const Mapping& mapping) const {
    const auto a = mapping.map({blockId, static_cast<double>(from)});
    const auto b = mapping.map({blockId, static_cast<double>(to)});
    return std::make_shared<SetMarkRangeStep>(a.blockId, mappedOffset(a), mappedOffset(b), markType,
                                              mark);
}

// --- restoreBlockContent ----------------------------------------------------------------------

json::Object RestoreBlockContentStep::params() const {
    return {{u"blockId", jsonString(blockId)}, {u"content", segmentsToJson(content)}};
}

// Replaces the content as a whole and records the former one, so the inverse is another step of
// this class and undo and redo can alternate.
StepResult RestoreBlockContentStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    m_previousContent = doc.blocks.blockAt(path)->content;
    Document result = withBlock(doc, path, [&](Block& b) { b.content = cloneSegments(content); });
    return {std::move(result), identity()};
}

StepPtr RestoreBlockContentStep::invert(const Document& /*doc*/) const {
    return std::make_shared<RestoreBlockContentStep>(
        blockId, m_previousContent.value_or(Segments{TextSegment{}}));
}

// The step holds complete content and no offsets, so there is nothing for the mapping to move.
StepPtr RestoreBlockContentStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<RestoreBlockContentStep>(blockId, content);
}

// --- deleteBlock / insertBlock ----------------------------------------------------------------

json::Object DeleteBlockStep::params() const {
    return {{u"blockId", jsonString(blockId)}};
}

StepResult DeleteBlockStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    // The copy includes the children, so undoing the deletion of a nested block brings back its
    // whole subtree.
    m_deletedBlock = *doc.blocks.blockAt(path);
    if (path.childPath.empty()) {
        m_deletedIndex = path.topIndex;
        // Cleared explicitly, because the step may be applied again and must not keep a parent
        // from an earlier application.
        m_deletedParentId.reset();
    } else {
        // For a child path of 1, 2 the index is 2 and the parent is the block at child path 1. The
        // parent is remembered by id, which is how InsertBlockStep looks it up.
        m_deletedIndex = path.childPath.back();
        BlockPath parent = path;
        parent.childPath.pop_back();
        m_deletedParentId = doc.blocks.blockAt(parent)->id;
    }
    return {withoutBlock(doc, path), identity()};
}

StepPtr DeleteBlockStep::invert(const Document& /*doc*/) const {
    return std::make_shared<InsertBlockStep>(m_deletedIndex, m_deletedBlock.value_or(Block{}),
                                             m_deletedParentId);
}

StepPtr DeleteBlockStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<DeleteBlockStep>(blockId);
}

json::Object InsertBlockStep::params() const {
    json::Object params{{u"index", index}, {u"block", blockToJson(block)}};
    // The key is left out for a block at the top level, which readStep takes as having no parent.
    if (parentBlockId) {
        params.set(u"parentBlockId", jsonString(*parentBlockId));
    }
    return params;
}

StepResult InsertBlockStep::apply(const Document& doc) {
    if (parentBlockId) {
        const auto parent = doc.blocks.find(*parentBlockId);
        if (!parent) {
            throw StepError("Parent block " + *parentBlockId + " not found");
        }
        Document result = withBlock(doc, *parent, [&](Block& p) {
            // An index beyond the children means the end of the list: index 5 with 2 children
            // inserts at 2.
            const std::size_t at = std::min(index, p.children.size());
            p.children.insert(p.children.begin() + static_cast<std::ptrdiff_t>(at), block);
        });
        return {std::move(result), identity()};
    }
    Document result = doc;
    result.blocks = doc.blocks.insert(index, block);
    return {std::move(result), identity()};
}

// The block is removed by its id, so the inverse still finds it when other blocks have shifted its
// index.
StepPtr InsertBlockStep::invert(const Document& /*doc*/) const {
    return std::make_shared<DeleteBlockStep>(block.id);
}

StepPtr InsertBlockStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<InsertBlockStep>(index, block, parentBlockId);
}

// --- setBlockType / setBlockAttributes --------------------------------------------------------

json::Object SetBlockTypeStep::params() const {
    return {{u"blockId", jsonString(blockId)},
            {u"newType", jsonString(newType)},
            {u"newAttrs", attrsToJson(newAttrs)}};
}

StepResult SetBlockTypeStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    Document result = withBlock(doc, path, [&](Block& b) {
        // The old type and attributes are recorded before they are overwritten further down; the
        // inverse sets both again.
        m_oldType = b.type;
        m_oldAttrs = b.attrs;
        // The new attributes replace the old set instead of being merged into it. Only the
        // preserved keys cross over, and for those the block's current value wins over one given
        // in newAttrs.
        json::Object attrs = newAttrs;
        for (auto key : PRESERVED_ATTR_KEYS) {
            if (const json::Value* old = b.attrs.find(key)) {
                attrs.set(std::u16string(key), *old);
            }
        }
        b.type = newType;
        b.attrs = std::move(attrs);
    });
    return {std::move(result), identity()};
}

StepPtr SetBlockTypeStep::invert(const Document& /*doc*/) const {
    return std::make_shared<SetBlockTypeStep>(blockId, m_oldType.value_or(newType), m_oldAttrs);
}

StepPtr SetBlockTypeStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<SetBlockTypeStep>(blockId, newType, newAttrs);
}

json::Object SetBlockAttributesStep::params() const {
    json::Object values;
    json::Array absent;
    for (const auto& [key, value] : attrs) {
        // A removed key is written as null and also listed under absentKeys, since null alone
        // would read as a real value. Setting a to 1 and removing b gives attrs with a = 1 and b =
        // null, and absentKeys with "b".
        values.set(key, value ? *value : json::Value());
        if (!value) {
            absent.emplace_back(key);
        }
    }
    json::Object params{{u"blockId", jsonString(blockId)}, {u"attrs", values}};
    if (!absent.empty()) {
        params.set(u"absentKeys", absent);
    }
    return params;
}

StepResult SetBlockAttributesStep::apply(const Document& doc) {
    const BlockPath path = requirePath(doc, blockId);
    Document result = withBlock(doc, path, [&](Block& b) {
        m_oldAttrs = b.attrs;
        // On this path the updates are the complete former set, so the attributes are rebuilt from
        // nothing. Updating in place would not give keys that were removed in the meantime their
        // old position in the order.
        if (m_restoresExactly) {
            // Undo puts the former set back in its former key order.
            json::Object restored;
            for (const auto& [key, value] : attrs) {
                if (value) {
                    restored.set(key, *value);
                }
            }
            b.attrs = std::move(restored);
            return;
        }
        for (const auto& [key, value] : attrs) {
            if (value) {
                b.attrs.set(key, *value);
            } else {
                b.attrs.erase(key);
            }
        }
    });
    return {std::move(result), identity()};
}

// Lists the former attributes in their order, then marks as removed each key that the step
// introduced. With a = 1 before and a step that set a = 2 and b = 3, the inverse holds a = 1 and b
// without a value.
StepPtr SetBlockAttributesStep::invert(const Document& /*doc*/) const {
    AttributeUpdates updates;
    const json::Object old = m_oldAttrs.value_or(json::Object{});
    for (const auto& [key, value] : old) {
        updates.emplace_back(key, value);
    }
    for (const auto& [key, value] : attrs) {
        if (!old.contains(key)) {
            // These entries also put the key into absentKeys when the inverse is written as JSON,
            // so a step read back from there still removes it.
            updates.emplace_back(key, std::nullopt);
        }
    }
    auto step = std::make_shared<SetBlockAttributesStep>(blockId, std::move(updates));
    // The exact rebuild needs the recorded set. Without one the updates hold only removals and are
    // applied key by key.
    step->m_restoresExactly = m_oldAttrs.has_value();
    return step;
}

StepPtr SetBlockAttributesStep::map(const Mapping& /*mapping*/) const {
    // A plain copy also keeps m_restoresExactly, which the public constructor arguments do not
    // carry.
    return std::make_shared<SetBlockAttributesStep>(*this);
}

// --- annotations ------------------------------------------------------------------------------

json::Object AddAnnotationStep::params() const {
    return {{u"annotation", annotationToJson(annotation)}};
}

StepResult AddAnnotationStep::apply(const Document& doc) {
    // The two ends decide where the annotation is stored: in one block, it goes into that block's
    // list; across two, into the list of the document.
    if (annotation.range.anchor.blockId != annotation.range.head.blockId) {
        Document result = doc;
        result.crossBlockAnnotations.push_back(annotation);
        return {std::move(result), identity()};
    }
    const auto path = doc.blocks.find(annotation.range.anchor.blockId);
    if (!path) {
        // An annotation whose block is gone is skipped and the document comes back unchanged, with
        // no StepError.
        return {doc, identity()};
    }
    return {withBlock(doc, *path, [&](Block& b) { b.annotations.push_back(annotation); }),
            identity()};
}

StepPtr AddAnnotationStep::invert(const Document& /*doc*/) const {
    return std::make_shared<RemoveAnnotationStep>(annotation.id);
}

StepPtr AddAnnotationStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<AddAnnotationStep>(annotation);
}

json::Object RemoveAnnotationStep::params() const {
    return {{u"annotationId", jsonString(annotationId)}};
}

namespace {

// Searches a block and then its children, depth first, and stops at the first match. On success
// path holds the child indexes that lead to the block: 0, 1 for the second child of the first
// child. On failure it is back as it was given, because each index pushed is popped again.
bool findAnnotationPath(const Block& block, const std::string& id, std::vector<std::size_t>& path) {
    for (const auto& annotation : block.annotations) {
        if (annotation.id == id) {
            return true;
        }
    }
    for (std::size_t i = 0; i < block.children.size(); ++i) {
        path.push_back(i);
        if (findAnnotationPath(block.children[i], id, path)) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

}  // namespace

StepResult RemoveAnnotationStep::apply(const Document& doc) {
    // Forgets the result of an earlier application; otherwise invert could add back an annotation
    // that this application did not remove.
    m_removed.reset();
    std::size_t top = 0;
    for (const Block& block : doc.blocks) {
        // The index advances with each block, including those skipped below, so it stays in step
        // with the loop.
        BlockPath path{top++, {}};
        if (!findAnnotationPath(block, annotationId, path.childPath)) {
            continue;
        }
        Document result = withBlock(doc, path, [&](Block& b) {
            // The search cannot fail here, since findAnnotationPath has just found the id in this
            // block. The annotation is copied into the record before erase invalidates the
            // iterator.
            auto it = std::find_if(b.annotations.begin(), b.annotations.end(),
                                   [&](const Annotation& a) { return a.id == annotationId; });
            m_removed = *it;
            b.annotations.erase(it);
        });
        return {std::move(result), identity()};
    }
    // The document's own list is searched only when no block holds the id.
    auto it = std::find_if(doc.crossBlockAnnotations.begin(), doc.crossBlockAnnotations.end(),
                           [&](const Annotation& a) { return a.id == annotationId; });
    if (it == doc.crossBlockAnnotations.end()) {
        return {doc, identity()};
    }
    Document result = doc;
    m_removed = *it;
    // The iterator belongs to the input document, so its distance from the beginning is applied to
    // the copied list; an iterator of one vector must not be used on another.
    result.crossBlockAnnotations.erase(result.crossBlockAnnotations.begin() +
                                       (it - doc.crossBlockAnnotations.begin()));
    return {std::move(result), identity()};
}

// When nothing was removed there is nothing to add back, and the inverse is a removal of the same
// id, which changes nothing as long as that id is absent.
StepPtr RemoveAnnotationStep::invert(const Document& /*doc*/) const {
    if (m_removed) {
        return std::make_shared<AddAnnotationStep>(*m_removed);
    }
    return std::make_shared<RemoveAnnotationStep>(annotationId);
}

StepPtr RemoveAnnotationStep::map(const Mapping& /*mapping*/) const {
    return std::make_shared<RemoveAnnotationStep>(annotationId);
}

}  // namespace kiv
