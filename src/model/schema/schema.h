#pragma once

// The registry of block, mark and annotation types, and the document check built on it.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document/document.h"
#include "model/json/json.h"

namespace kiv {

struct AttributeSpec {
    std::optional<json::Value> defaultValue;  // a declaration only: never written into documents
    bool required = false;
    std::function<bool(const json::Value&)> validate;  // empty: every value is valid
};

/// Attribute name to spec, in declaration order.
using AttributeSpecs = std::vector<std::pair<std::string, AttributeSpec>>;

enum class BlockContent { Inline, Void };

struct BlockSpec {
    std::string type;
    BlockContent content = BlockContent::Inline;
    AttributeSpecs attrs;
    bool allowChildren = false;
    std::optional<std::vector<std::string>> allowedChildren;
    std::optional<std::vector<std::string>> allowedMarks;
};

struct MarkSpec {
    std::string type;
    bool inclusive = true;
    std::optional<std::vector<std::string>> excludes;
    std::optional<AttributeSpecs> attrs;
};

struct AnnotationSpec {
    std::string type;
    AttributeSpecs attrs;
    bool crossBlock = false;
};

/// Registering a type twice.
class SchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Schema {
public:
    /// A schema with the built-in block, mark and annotation types registered.
    Schema();

    /// Add a spec under its type; a type already present throws SchemaError
    /// (`Block type "{type}" is already registered`, and likewise for marks and annotations)
    /// and keeps the first spec.
    void registerBlock(BlockSpec spec);
    void registerMark(MarkSpec spec);
    void registerAnnotation(AnnotationSpec spec);

    /// The registered declaration or nullptr. The pointer lives until the next registration.
    [[nodiscard]] const BlockSpec* getBlockSpec(std::string_view type) const;
    [[nodiscard]] const MarkSpec* getMarkSpec(std::string_view type) const;
    [[nodiscard]] const AnnotationSpec* getAnnotationSpec(std::string_view type) const;

    [[nodiscard]] bool hasBlock(std::string_view type) const {
        return getBlockSpec(type) != nullptr;
    }
    [[nodiscard]] bool hasMark(std::string_view type) const { return getMarkSpec(type) != nullptr; }
    [[nodiscard]] bool hasAnnotation(std::string_view type) const {
        return getAnnotationSpec(type) != nullptr;
    }

    /// True when the declaration of `otherType` lists `markType` in its excludes.
    [[nodiscard]] bool isMarkExcluded(std::string_view markType, std::string_view otherType) const;
    /// The declared inclusive flag; true when unknown.
    [[nodiscard]] bool isMarkInclusive(std::string_view type) const;

    /// Type names in registration order.
    [[nodiscard]] std::vector<std::string> allBlockTypes() const;
    [[nodiscard]] std::vector<std::string> allMarkTypes() const;
    [[nodiscard]] std::vector<std::string> allAnnotationTypes() const;

    /// The declared allowChildren; false when unknown.
    [[nodiscard]] bool canHaveChildren(std::string_view type) const;
    /// The declared allowedChildren, or none.
    [[nodiscard]] std::optional<std::vector<std::string>> getAllowedChildren(
        std::string_view type) const;

    /// Every problem of the document, in walk order; empty when valid. Never throws. O(n).
    [[nodiscard]] std::vector<std::string> validateDocument(const Document& doc) const;

    [[nodiscard]] const std::vector<BlockSpec>& blockSpecs() const { return m_blocks; }
    [[nodiscard]] const std::vector<MarkSpec>& markSpecs() const { return m_marks; }
    [[nodiscard]] const std::vector<AnnotationSpec>& annotationSpecs() const {
        return m_annotations;
    }

private:
    std::vector<BlockSpec> m_blocks;
    std::vector<MarkSpec> m_marks;
    std::vector<AnnotationSpec> m_annotations;
};

// The block types that plugins add ("todo-list", "callout", "tabs"), so that tools outside the
// editor can check documents against the same set.
[[nodiscard]] BlockSpec todoItemBlockSpec();
[[nodiscard]] BlockSpec calloutBlockSpec();
[[nodiscard]] BlockSpec tabGroupBlockSpec();
[[nodiscard]] BlockSpec tabPanelBlockSpec();

/// Registers the four plugin block types that are not registered yet.
void registerPluginBlockTypes(Schema& schema);

/// The built-in types plus the plugin block types: what the application's editor ends with.
[[nodiscard]] Schema defaultSchemaWithPlugins();

}  // namespace kiv
