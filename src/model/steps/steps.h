#pragma once

// The fourteen steps. Their public members are the step's params; recorded values (set by
// apply) have accessors.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/steps/step.h"

namespace kiv {

/// The collapse keys, kept by setBlockType and dropped by mergeBlocks and splitBlock.
inline constexpr std::array<std::u16string_view, 4> PRESERVED_ATTR_KEYS{
    u"collapsed", u"summary", u"collapseGroupIds", u"collapseGroupLeader"};
inline constexpr std::array<std::u16string_view, 4> COLLAPSE_ATTR_KEYS = PRESERVED_ATTR_KEYS;

/// Types whose split gives a paragraph: "heading", "callout", "blockquote", "code".
[[nodiscard]] bool splitsToParagraph(std::string_view type);

class DeleteTextStep final : public Step {
public:
    DeleteTextStep(std::string blockId, std::size_t from, std::size_t to)
        : blockId(std::move(blockId)), from(from), to(to) {}
    [[nodiscard]] std::string_view type() const override { return "deleteText"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    /// "insertText" of the removed text at `from`, carrying the removed segments with their marks.
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    /// The removed text of the last application.
    [[nodiscard]] const std::optional<std::u16string>& deletedText() const { return m_deletedText; }
    /// The removed segments (cut to the range, marks kept) of the last application.
    [[nodiscard]] const Segments& deletedSegments() const { return m_deletedSegments; }

    std::string blockId;
    std::size_t from;
    std::size_t to;

private:
    std::optional<std::u16string> m_deletedText;
    Segments m_deletedSegments;
};

class InsertTextStep final : public Step {
public:
    InsertTextStep(std::string blockId, std::size_t offset, std::u16string text,
                   std::vector<Mark> marks = {})
        : blockId(std::move(blockId)),
          offset(offset),
          text(std::move(text)),
          marks(std::move(marks)) {}
    /// Inserts several runs with their own marks (the inverse of "deleteText"); `text` is their
    /// concatenation and `marks` stays empty.
    InsertTextStep(std::string blockId, std::size_t offset, Segments segments);
    [[nodiscard]] std::string_view type() const override { return "insertText"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    /// "deleteText" of the inserted text where it landed.
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    std::size_t offset;
    std::u16string text;
    std::vector<Mark> marks;
    std::optional<Segments> segments;  // when set, inserted instead of text+marks

private:
    std::optional<std::size_t>
        m_insertedAt;  // where the text landed (an offset past the end appends)
};

class MergeBlocksStep final : public Step {
public:
    MergeBlocksStep(std::string firstBlockId, std::string secondBlockId)
        : firstBlockId(std::move(firstBlockId)), secondBlockId(std::move(secondBlockId)) {}
    [[nodiscard]] std::string_view type() const override { return "mergeBlocks"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    [[nodiscard]] std::optional<std::size_t> splitOffset() const { return m_splitOffset; }

    std::string firstBlockId;
    std::string secondBlockId;

private:
    std::optional<std::size_t> m_splitOffset;
};

class SplitBlockStep final : public Step {
public:
    /// `newBlockId` defaults to a fresh id drawn now; it stays the same for every application.
    SplitBlockStep(std::string blockId, std::size_t offset,
                   std::optional<std::string> newBlockId = std::nullopt);
    [[nodiscard]] std::string_view type() const override { return "splitBlock"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    /// A split at the mapped position, with a new id.
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    [[nodiscard]] const std::string& getNewBlockId() const { return m_newBlockId; }

    std::string blockId;
    std::size_t offset;

private:
    std::string m_newBlockId;
};

class AddMarkStep final : public Step {
public:
    AddMarkStep(std::string blockId, std::size_t from, std::size_t to, Mark mark)
        : blockId(std::move(blockId)), from(from), to(to), mark(std::move(mark)) {}
    [[nodiscard]] std::string_view type() const override { return "addMark"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    std::size_t from;
    std::size_t to;
    Mark mark;
};

class RemoveMarkStep final : public Step {
public:
    RemoveMarkStep(std::string blockId, std::size_t from, std::size_t to, std::string markType)
        : blockId(std::move(blockId)), from(from), to(to), markType(std::move(markType)) {}
    [[nodiscard]] std::string_view type() const override { return "removeMark"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    /// "addMark" of a mark of the type without attributes.
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    std::size_t from;
    std::size_t to;
    std::string markType;
};

class SetMarkRangeStep final : public Step {
public:
    SetMarkRangeStep(std::string blockId, std::size_t from, std::size_t to, std::string markType,
                     Mark mark)
        : blockId(std::move(blockId)),
          from(from),
          to(to),
          markType(std::move(markType)),
          mark(std::move(mark)) {}
    [[nodiscard]] std::string_view type() const override { return "setMarkRange"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    std::size_t from;
    std::size_t to;
    std::string markType;
    Mark mark;

private:
    std::optional<Segments> m_previousContent;
};

class RestoreBlockContentStep final : public Step {
public:
    RestoreBlockContentStep(std::string blockId, Segments content)
        : blockId(std::move(blockId)), content(std::move(content)) {}
    [[nodiscard]] std::string_view type() const override { return "restoreBlockContent"; }
    [[nodiscard]] json::Object params() const override;
    /// Puts the content back exactly as given (not normalised).
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    Segments content;

private:
    std::optional<Segments> m_previousContent;
};

class DeleteBlockStep final : public Step {
public:
    explicit DeleteBlockStep(std::string blockId) : blockId(std::move(blockId)) {}
    [[nodiscard]] std::string_view type() const override { return "deleteBlock"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;

private:
    std::optional<Block> m_deletedBlock;
    std::size_t m_deletedIndex = 0;
    std::optional<std::string> m_deletedParentId;
};

class InsertBlockStep final : public Step {
public:
    InsertBlockStep(std::size_t index, Block block,
                    std::optional<std::string> parentBlockId = std::nullopt)
        : index(index), block(std::move(block)), parentBlockId(std::move(parentBlockId)) {}
    [[nodiscard]] std::string_view type() const override { return "insertBlock"; }
    [[nodiscard]] json::Object params() const override;
    /// An index past the end appends; fails with "Parent block {id} not found".
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::size_t index;
    Block block;
    std::optional<std::string> parentBlockId;
};

class SetBlockTypeStep final : public Step {
public:
    SetBlockTypeStep(std::string blockId, std::string newType, json::Object newAttrs = {})
        : blockId(std::move(blockId)), newType(std::move(newType)), newAttrs(std::move(newAttrs)) {}
    [[nodiscard]] std::string_view type() const override { return "setBlockType"; }
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    std::string newType;
    json::Object newAttrs;

private:
    std::optional<std::string> m_oldType;
    json::Object m_oldAttrs;
};

/// Attribute updates: a key with a value sets it, a key with nullopt (the absent value) removes it.
using AttributeUpdates = std::vector<std::pair<std::u16string, std::optional<json::Value>>>;

class SetBlockAttributesStep final : public Step {
public:
    SetBlockAttributesStep(std::string blockId, AttributeUpdates attrs)
        : blockId(std::move(blockId)), attrs(std::move(attrs)) {}
    [[nodiscard]] std::string_view type() const override { return "setBlockAttributes"; }
    /// Absent values are written as null under "attrs" and listed in "absentKeys".
    [[nodiscard]] json::Object params() const override;
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    std::string blockId;
    AttributeUpdates attrs;

private:
    std::optional<json::Object> m_oldAttrs;
    bool m_restoresExactly = false;  // an inverse: sets exactly the listed keys, in list order
};

class AddAnnotationStep final : public Step {
public:
    explicit AddAnnotationStep(Annotation annotation) : annotation(std::move(annotation)) {}
    [[nodiscard]] std::string_view type() const override { return "addAnnotation"; }
    [[nodiscard]] json::Object params() const override;
    /// Never fails: into a missing block nothing is added.
    [[nodiscard]] StepResult apply(const Document& doc) override;
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    Annotation annotation;
};

class RemoveAnnotationStep final : public Step {
public:
    explicit RemoveAnnotationStep(std::string annotationId)
        : annotationId(std::move(annotationId)) {}
    [[nodiscard]] std::string_view type() const override { return "removeAnnotation"; }
    [[nodiscard]] json::Object params() const override;
    /// Never fails: an unknown id changes nothing. O(n).
    [[nodiscard]] StepResult apply(const Document& doc) override;
    /// "addAnnotation" of the removed annotation; the step itself when nothing was removed.
    [[nodiscard]] StepPtr invert(const Document& doc) const override;
    [[nodiscard]] StepPtr map(const Mapping& mapping) const override;

    [[nodiscard]] const std::optional<Annotation>& removedAnnotation() const { return m_removed; }

    std::string annotationId;

private:
    std::optional<Annotation> m_removed;
};

/// {"type": ..., "params": {...}} of a step.
[[nodiscard]] json::Value stepToJson(const Step& step);
/// A step from what stepToJson writes; throws std::invalid_argument naming the fault.
[[nodiscard]] StepPtr stepFromJson(const json::Value& value);

}  // namespace kiv
