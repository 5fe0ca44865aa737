/*
 * Keeps validity, counts and ids for each top-level block, so that an edit needs a fresh look only
 * at the top-level blocks it touched. ChangeSet::addStep gathers the touched ids, check turns them
 * into an Update without altering the index, and commit applies that Update. The Update holds
 * differences against the current index, so it must be committed before any other change to the
 * index, and with the same document that was checked. Where local results cannot settle validity,
 * check validates the whole document and commit rebuilds everything through reset.
 */
#include "editor/core/document_index.h"

#include "model/document/queries.h"
#include "model/steps/steps.h"
#include "model/text/utf.h"

#include <algorithm>
#include <unordered_set>

namespace kiv {

// What examine learned about one top-level block and its whole subtree. ids lists the block and
// all its descendants, repeats included; outsideRefs counts annotations with at least one end
// outside the subtree, which cannot be judged from the subtree alone.
struct DocumentIndex::Update::Entry {
    bool valid = true;
    std::size_t words = 0;
    std::size_t chars = 0;
    std::size_t charsNoSpaces = 0;
    std::size_t highlights = 0;
    long long outsideRefs = 0;
    std::vector<std::string> ids;
};

namespace {

void addUnique(std::vector<std::string>& list, const std::string& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

void collectIds(const Block& block, std::vector<std::string>& out) {
    out.push_back(block.id);
    for (const auto& child : block.children) collectIds(child, out);
}

// Compares every annotation with the id set of the whole top-level subtree, not just of the block
// that carries it, so a reference between two nested siblings is not counted.
void countOutsideRefs(const Block& block, const std::unordered_set<std::string>& inside,
                      long long& count) {
    for (const auto& a : block.annotations) {
        if (!inside.count(a.range.anchor.blockId) || !inside.count(a.range.head.blockId)) ++count;
    }
    for (const auto& child : block.children) countOutsideRefs(child, inside, count);
}

// The top-level id holding `id` in `doc`, or nothing.
std::optional<std::string> topLevelOf(const Document& doc, const std::string& id) {
    auto path = doc.blocks.find(id);
    if (!path || path->topIndex >= doc.blocks.size()) return std::nullopt;
    return doc.blocks[path->topIndex].id;
}

}  // namespace

// The type string picks the cast, so each branch must pair a name with its own step class. A new
// kind of step needs a branch here; until it has one, it sets unknown and check validates the
// whole document.
void ChangeSet::addStep(const Step& step, const Document& before, const Document& after) {
    const std::string_view type = step.type();
    auto named = [&](const std::string& id) { addUnique(blockIds, id); };
    if (type == "insertText")
        named(static_cast<const InsertTextStep&>(step).blockId);
    else if (type == "deleteText")
        named(static_cast<const DeleteTextStep&>(step).blockId);
    else if (type == "addMark")
        named(static_cast<const AddMarkStep&>(step).blockId);
    else if (type == "removeMark")
        named(static_cast<const RemoveMarkStep&>(step).blockId);
    else if (type == "setMarkRange")
        named(static_cast<const SetMarkRangeStep&>(step).blockId);
    else if (type == "restoreBlockContent")
        named(static_cast<const RestoreBlockContentStep&>(step).blockId);
    else if (type == "setBlockType")
        named(static_cast<const SetBlockTypeStep&>(step).blockId);
    else if (type == "setBlockAttributes")
        named(static_cast<const SetBlockAttributesStep&>(step).blockId);
    else if (type == "deleteBlock")
        named(static_cast<const DeleteBlockStep&>(step).blockId);
    else if (type == "splitBlock") {
        const auto& s = static_cast<const SplitBlockStep&>(step);
        // Both halves are named: the new id has no place in the document before the split, the old
        // one has.
        named(s.blockId);
        named(s.getNewBlockId());
    } else if (type == "mergeBlocks") {
        const auto& s = static_cast<const MergeBlocksStep&>(step);
        // The second block may be gone afterwards; check then finds its top-level block through
        // the earlier document.
        named(s.firstBlockId);
        named(s.secondBlockId);
    } else if (type == "insertBlock") {
        const auto& s = static_cast<const InsertBlockStep&>(step);
        named(s.block.id);
        if (s.parentBlockId) named(*s.parentBlockId);
    } else if (type == "addAnnotation") {
        const auto& a = static_cast<const AddAnnotationStep&>(step).annotation;
        // An annotation across two blocks is handled as document-level state; otherwise the block
        // that holds it is examined again.
        if (a.range.anchor.blockId != a.range.head.blockId)
            crossBlockChanged = true;
        else
            named(a.range.anchor.blockId);
    } else if (type == "removeAnnotation") {
        const auto& s = static_cast<const RemoveAnnotationStep&>(step);
        if (const auto& removed = s.removedAnnotation()) {
            named(removed->range.anchor.blockId);
            named(removed->range.head.blockId);
            // A changed list size shows that the annotation came from the document-level list and
            // not from a block.
            if (after.crossBlockAnnotations.size() != before.crossBlockAnnotations.size())
                crossBlockChanged = true;
        }
    } else {
        unknown = true;
    }
}

// Counts the whole document from scratch, whereas DocumentIndex::stats assembles its answer from
// kept sums.
EditorStats computeEditorStats(const Document& doc) {
    const DocumentStats s = computeDocumentStats(doc);
    return EditorStats{
        s.words, s.chars, s.charsNoSpaces, s.blocks, countHighlights(doc), s.readingTimeMinutes};
}

std::shared_ptr<const DocumentIndex::Update::Entry> DocumentIndex::examine(
    const BlockPtr& block) const {
    auto entry = std::make_shared<Update::Entry>();
    // Wrapping the block in a document of its own lets the whole-document validator and counters
    // run on it. Document-level annotations are not part of it, so they are checked and counted
    // separately.
    Document mini{"index", 1, BlockList::fromShared({block}), {}};
    entry->valid = m_schema.validateDocument(mini).empty();
    const DocumentStats s = computeDocumentStats(mini);
    entry->words = s.words;
    entry->chars = s.chars;
    entry->charsNoSpaces = s.charsNoSpaces;
    entry->highlights = countHighlights(mini);
    collectIds(*block, entry->ids);
    // A block without children is its own whole subtree, so comparing ids directly spares building
    // a set.
    if (block->children.empty()) {
        for (const auto& a : block->annotations)
            if (a.range.anchor.blockId != block->id || a.range.head.blockId != block->id)
                ++entry->outsideRefs;
    } else {
        const std::unordered_set<std::string> inside(entry->ids.begin(), entry->ids.end());
        countOutsideRefs(*block, inside, entry->outsideRefs);
    }
    return entry;
}

bool DocumentIndex::attributesValid(const json::Object& values, const AttributeSpecs& specs) const {
    // Walks the declared attributes, so a value whose name has no spec is not looked at, and a
    // missing optional one passes.
    for (const auto& [name, spec] : specs) {
        const json::Value* v = values.find(fromUtf8(name));
        if (!v) {
            if (spec.required) return false;
        } else if (spec.validate && !spec.validate(*v)) {
            return false;
        }
    }
    return true;
}

bool DocumentIndex::crossBlockValid(const Document& doc) const {
    for (const auto& a : doc.crossBlockAnnotations) {
        const AnnotationSpec* spec = m_schema.getAnnotationSpec(a.type);
        if (!spec) return false;
        if (!attributesValid(a.attrs, spec->attrs)) return false;
        // Both ends must still exist, which is why check repeats this test once a block id has
        // disappeared.
        if (!findBlock(doc, a.range.anchor.blockId) || !findBlock(doc, a.range.head.blockId))
            return false;
        if (a.range.anchor.blockId != a.range.head.blockId && !spec->crossBlock) return false;
    }
    return true;
}

void DocumentIndex::reset(const Document& doc) {
    m_blocks.clear();
    m_idCount.clear();
    m_outsideRefs = 0;
    m_sum = {};
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        auto entry = examine(doc.blocks.shared(i));
        // Counts every id at every depth, so check can spot a duplicate from a count above 1
        // without walking the other blocks.
        for (const auto& id : entry->ids) ++m_idCount[id];
        m_outsideRefs += entry->outsideRefs;
        m_sum.words += entry->words;
        m_sum.chars += entry->chars;
        m_sum.charsNoSpaces += entry->charsNoSpaces;
        m_sum.highlights += entry->highlights;
        // With repeated top-level ids only the first is kept; such a document is invalid and is
        // checked whole until it is valid again.
        m_blocks.emplace(doc.blocks[i].id, std::move(entry));
    }
    m_topLevelCount = doc.blocks.size();
    m_crossHighlights = 0;
    for (const auto& a : doc.crossBlockAnnotations)
        if (a.type == "highlight") ++m_crossHighlights;
    m_valid = m_schema.validateDocument(doc).empty();
    m_crossValid = crossBlockValid(doc);
}

DocumentIndex::Update DocumentIndex::check(const Document& before, const Document& after,
                                           const ChangeSet& change) const {
    Update u;
    // The local path builds on a valid document without outside references. From any other state,
    // an edit in one block could settle or upset a problem in another, so the whole document is
    // validated.
    if (change.unknown || !m_valid || m_outsideRefs != 0) {
        u.fullReset = true;
        u.valid = m_schema.validateDocument(after).empty();
        return u;
    }
    for (const auto& id : change.blockIds) {
        // Looking in both documents finds the top-level block that lost the id as well as the one
        // that now holds it.
        if (auto t = topLevelOf(before, id)) addUnique(u.touchedTopLevel, *t);
        if (auto t = topLevelOf(after, id)) addUnique(u.touchedTopLevel, *t);
    }
    bool localValid = true;
    bool removedAny = false;
    for (const auto& t : u.touchedTopLevel) {
        if (auto it = m_blocks.find(t); it != m_blocks.end()) {
            // Old ids count down and new ones up, so an id that stays within the touched blocks
            // ends with a delta of 0.
            for (const auto& id : it->second->ids) --u.idDelta[id];
            u.outsideRefDelta -= it->second->outsideRefs;
        }
        std::shared_ptr<const Update::Entry> entry;
        auto path = after.blocks.find(t);
        // A block that is gone or now nested keeps a null entry, which tells commit to drop it
        // without a replacement.
        if (path && path->childPath.empty()) {
            entry = examine(after.blocks.shared(path->topIndex));
            for (const auto& id : entry->ids) ++u.idDelta[id];
            u.outsideRefDelta += entry->outsideRefs;
            if (!entry->valid) localValid = false;
        }
        u.entries.emplace_back(t, std::move(entry));
    }
    // Predicts the new number of top-level blocks. Splitting one of 5 blocks touches a known id (5
    // - 1 + 1) and a new one (+ 1), giving 6; a different actual size means the entries do not
    // describe the document.
    auto expected = static_cast<long long>(m_topLevelCount);
    for (const auto& [id, entry] : u.entries) {
        if (m_blocks.count(id)) --expected;
        if (entry) ++expected;
    }
    if (expected != static_cast<long long>(after.blocks.size())) {
        // A top-level id now repeats, so the lookups above may have seen the wrong block.
        u.fullReset = true;
        u.valid = m_schema.validateDocument(after).empty();
        return u;
    }
    bool duplicate = false;
    for (const auto& [id, delta] : u.idDelta) {
        auto it = m_idCount.find(id);
        // A new id gives 0 + 1 = 1, while inserting an id already used in an untouched block gives
        // 1 + 1 = 2, a duplicate.
        const int count = (it == m_idCount.end() ? 0 : it->second) + delta;
        if (count > 1) duplicate = true;
        if (count <= 0 && delta < 0) removedAny = true;
    }
    u.crossValid = m_crossValid;
    // A vanished id can leave a document-level annotation without its block even if no step
    // touched that annotation. Otherwise the earlier verdict stands and crossHighlights stays
    // unset, so commit keeps the old count.
    if (change.crossBlockChanged || removedAny ||
        after.crossBlockAnnotations.size() != before.crossBlockAnnotations.size()) {
        u.crossValid = crossBlockValid(after);
        std::size_t n = 0;
        for (const auto& a : after.crossBlockAnnotations)
            if (a.type == "highlight") ++n;
        u.crossHighlights = n;
    }
    // m_outsideRefs is 0 by now, so the old entries contributed nothing and the delta is the sum
    // of the new counts, which cannot cancel out.
    if (m_outsideRefs + u.outsideRefDelta != 0) {
        // An annotation now points outside its own subtree: only the whole walk can tell.
        u.fullReset = true;
        u.valid = m_schema.validateDocument(after).empty();
        return u;
    }
    u.valid = localValid && !duplicate && u.crossValid;
    return u;
}

void DocumentIndex::commit(const Document& after, Update update) {
    if (update.fullReset) {
        reset(after);
        return;
    }
    for (auto& [id, entry] : update.entries) {
        // The old entry is subtracted and erased before the new one goes in, because emplace would
        // leave an existing key unchanged.
        if (auto it = m_blocks.find(id); it != m_blocks.end()) {
            m_sum.words -= it->second->words;
            m_sum.chars -= it->second->chars;
            m_sum.charsNoSpaces -= it->second->charsNoSpaces;
            m_sum.highlights -= it->second->highlights;
            m_blocks.erase(it);
        }
        if (entry) {
            m_sum.words += entry->words;
            m_sum.chars += entry->chars;
            m_sum.charsNoSpaces += entry->charsNoSpaces;
            m_sum.highlights += entry->highlights;
            m_blocks.emplace(id, std::move(entry));
        }
    }
    for (const auto& [id, delta] : update.idDelta) {
        auto& c = m_idCount[id];
        c += delta;
        // Dropping used-up counts keeps ids of deleted blocks from piling up.
        if (c <= 0) m_idCount.erase(id);
    }
    m_outsideRefs += update.outsideRefDelta;
    if (update.crossHighlights) m_crossHighlights = *update.crossHighlights;
    m_crossValid = update.crossValid;
    m_topLevelCount = after.blocks.size();
    m_valid = update.valid;
}

EditorStats DocumentIndex::stats() const {
    EditorStats s = m_sum;
    s.blocks = m_topLevelCount;
    s.highlights = m_sum.highlights + m_crossHighlights;
    // Rounds up at 200 words a minute, with 1 as the least: 0 and 200 words give 1, 201 words give
    // 2.
    s.readingTimeMinutes = std::max<std::size_t>(1, (s.words + 199) / 200);
    return s;
}

}  // namespace kiv
