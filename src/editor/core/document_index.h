#pragma once

// What the editor knows about its current document so that a keystroke costs little however long
// the note is: per top-level block the counts and the result of checking that block's subtree,
// the multiset of block ids, and the cross-block annotations' verdict. A transaction re-examines
// only the top-level blocks its steps touched; the verdict and the counts equal those of
// Schema::validateDocument and computeDocumentStats on the whole document. Documents whose
// annotations point outside their own top-level subtree, and documents that are already invalid,
// are checked whole (rare: the editor never makes such annotations).

#include "model/document/counts.h"
#include "model/document/document.h"
#include "model/schema/schema.h"
#include "model/steps/step.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

/// The block ids a list of steps named, collected while the steps were applied.
struct ChangeSet {
    std::vector<std::string> blockIds;
    bool crossBlockChanged = false;
    bool unknown = false;  // a step of a kind the index does not know: examine everything

    /// Adds what `step` touched; `before` / `after` are the documents around that one step.
    void addStep(const Step& step, const Document& before, const Document& after);
};

/// The counts shown in the status line.
struct EditorStats {
    std::size_t words = 0;
    std::size_t chars = 0;
    std::size_t charsNoSpaces = 0;
    std::size_t blocks = 0;
    std::size_t highlights = 0;
    std::size_t readingTimeMinutes = 1;
    bool operator==(const EditorStats&) const = default;
};

/// Every count of a document, the slow way. O(n).
[[nodiscard]] EditorStats computeEditorStats(const Document& doc);

class DocumentIndex {
public:
    explicit DocumentIndex(const Schema& schema) : m_schema(schema) {}

    /// Examines the whole document. O(n).
    void reset(const Document& doc);

    /// The outcome of check(): apply it with commit() once the document is taken.
    struct Update {
        bool valid = false;
        bool fullReset = false;
        std::vector<std::string> touchedTopLevel;  // ids of touched top-level blocks (old or new)
        struct Entry;
        std::vector<std::pair<std::string, std::shared_ptr<const Entry>>> entries;  // null: removed
        std::unordered_map<std::string, int> idDelta;
        long long outsideRefDelta = 0;
        std::optional<std::size_t> crossHighlights;
        bool crossValid = true;
    };

    /// Whether `after` (the current document changed by the steps in `change`) passes the schema,
    /// exactly as validateDocument(after).empty() would answer. O(touched blocks) on the fast path.
    [[nodiscard]] Update check(const Document& before, const Document& after,
                               const ChangeSet& change) const;
    /// Takes `after` as the current document.
    void commit(const Document& after, Update update);

    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] EditorStats stats() const;

private:
    struct BlockEntry;
    [[nodiscard]] std::shared_ptr<const Update::Entry> examine(const BlockPtr& block) const;
    [[nodiscard]] bool crossBlockValid(const Document& doc) const;
    [[nodiscard]] bool attributesValid(const json::Object& values,
                                       const AttributeSpecs& specs) const;

    const Schema& m_schema;
    bool m_valid = false;
    std::unordered_map<std::string, std::shared_ptr<const Update::Entry>>
        m_blocks;  // by top-level id
    std::unordered_map<std::string, int> m_idCount;
    long long m_outsideRefs = 0;
    std::size_t m_crossHighlights = 0;
    bool m_crossValid = true;
    std::size_t m_topLevelCount = 0;
    EditorStats m_sum;
};

}  // namespace kiv
