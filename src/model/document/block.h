#pragma once

// The records a document is made of. All of them are plain values; a document shares unchanged
// blocks between its versions through BlockList, so copying a Block is a real (deep) copy.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/json/json.h"

namespace kiv {

/// An inline mark. A mark without attributes has no `attrs` at all, which is not the same as an
/// empty object; whatever JSON value was stored under "attrs" (null included) is kept as is.
struct Mark {
    std::string type;
    std::optional<json::Value> attrs;
};

/// A run of text with one ordered list of marks. Text is UTF-16; offsets count code units.
struct TextSegment {
    std::u16string text;
    std::vector<Mark> marks;
};

using Segments = std::vector<TextSegment>;

/// A place in a block's text. `offset` is kept as the number that was stored (UTF-16 code units).
struct DocumentPosition {
    std::string blockId;
    double offset = 0;

    bool operator==(const DocumentPosition&) const = default;
};

/// Two unordered ends: a range drawn backwards has its anchor after its head.
struct DocumentRange {
    DocumentPosition anchor;
    DocumentPosition head;

    bool operator==(const DocumentRange&) const = default;
};

/// A highlight, comment or entity link laid over a text range.
struct Annotation {
    std::string id;
    std::string type;
    json::Object attrs;
    DocumentRange range;
};

/// One block of the tree. `content` holds at least one segment in every block the model builds;
/// blocks read from JSON keep their content as stored.
struct Block {
    std::string id;
    std::string type;
    json::Object attrs;
    Segments content;
    std::vector<Block> children;
    std::vector<Annotation> annotations;
};

/// Equality by value. Mark attributes compare by their serialisation, so member order matters
/// (as marksEqual demands); block and annotation attrs compare the same way.
bool operator==(const Mark& a, const Mark& b);
bool operator==(const TextSegment& a, const TextSegment& b);
bool operator==(const Annotation& a, const Annotation& b);
bool operator==(const Block& a, const Block& b);

/// Order-sensitive deep equality of JSON values: objects must list the same keys in the same
/// order (unlike json::Value::operator==, which ignores member order).
[[nodiscard]] bool sameJson(const json::Value& a, const json::Value& b);
[[nodiscard]] bool sameJson(const json::Object& a, const json::Object& b);

}  // namespace kiv
