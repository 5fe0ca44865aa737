#pragma once

// The surface's own view tree: elements with a kind, style classes, data attributes and a few
// inline style properties, and text nodes holding UTF-16 text. Positions inside it are boundary
// points (node, offset): in a text node the offset counts UTF-16 code units, in an element it
// counts children. Nodes are shared so that a selection can hold them weakly across renders.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

/// Inline style set by the renderer on spans (the look behind the style classes is the painter's).
struct InlineStyle {
    int fontWeight = 0;  // 0: inherited
    bool italic = false;
    std::string textDecoration;   // "underline", "line-through" or both joined with a space
    std::string backgroundColor;  // a CSS colour text, empty: none
    double borderRadius = 0;

    bool operator==(const InlineStyle&) const = default;
};

class ViewNode : public std::enable_shared_from_this<ViewNode> {
public:
    enum class Kind { Element, Text };
    using Ptr = std::shared_ptr<ViewNode>;

    /// A new element of the given kind ("div", "h2", "span", "button", "br", ...).
    [[nodiscard]] static Ptr element(std::string tag);
    /// A new text node.
    [[nodiscard]] static Ptr text(std::u16string text);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isText() const { return m_kind == Kind::Text; }
    [[nodiscard]] bool isElement() const { return m_kind == Kind::Element; }
    [[nodiscard]] const std::string& tag() const { return m_tag; }
    [[nodiscard]] const std::u16string& textContent() const { return m_text; }

    [[nodiscard]] const std::vector<std::string>& classes() const { return m_classes; }
    [[nodiscard]] bool hasClass(std::string_view name) const;
    /// Adds the class when missing (order of first addition is kept).
    void addClass(const std::string& name);
    void removeClass(std::string_view name);
    void setClasses(std::vector<std::string> classes) { m_classes = std::move(classes); }

    /// The attribute's value or nullptr.
    [[nodiscard]] const std::string* attribute(std::string_view name) const;
    void setAttribute(const std::string& name, std::string value) {
        m_attributes[name] = std::move(value);
    }
    void removeAttribute(const std::string& name) { m_attributes.erase(name); }
    [[nodiscard]] const std::map<std::string, std::string, std::less<>>& attributes() const {
        return m_attributes;
    }

    InlineStyle style;
    /// False for elements the user cannot edit (contenteditable false).
    bool editable = true;
    /// False for elements that are not displayed.
    bool displayed = true;
    /// Raised by whoever rebuilds this element's content; lets painters cache what they made of it.
    std::uint64_t revision = 0;
    /// When the running animation class was (re)started, in the renderer clock's milliseconds.
    double animationStartMs = 0;

    [[nodiscard]] ViewNode* parent() const { return m_parent; }
    [[nodiscard]] const std::vector<Ptr>& children() const { return m_children; }
    [[nodiscard]] std::size_t childCount() const { return m_children.size(); }
    [[nodiscard]] ViewNode* firstChild() const {
        return m_children.empty() ? nullptr : m_children.front().get();
    }
    /// Appends `child`, taking it away from its former parent. Returns the child.
    ViewNode* appendChild(Ptr child);
    /// Replaces all children at once (each taken from its former parent).
    void setChildren(std::vector<Ptr> children);
    /// Puts `replacement` where `old` is (`old` must be a child).
    void replaceChild(ViewNode* old, Ptr replacement);
    void removeChild(ViewNode* child);
    void removeAllChildren();
    /// The index of this node among its parent's children; 0 without a parent. O(siblings).
    [[nodiscard]] std::size_t indexInParent() const;
    /// Whether `this` is `other` or one of its ancestors.
    [[nodiscard]] bool contains(const ViewNode* other) const;

    /// The text nodes under this node (itself when it is one), in document order.
    void collectTextNodes(std::vector<const ViewNode*>& out) const;
    /// Total UTF-16 length of the text nodes under this node.
    [[nodiscard]] std::size_t textLength() const;
    /// The first descendant (not this node) carrying the class, in document order, or nullptr.
    [[nodiscard]] ViewNode* findDescendantWithClass(std::string_view name) const;
    /// The first descendant (not this node) carrying the attribute, or nullptr.
    [[nodiscard]] ViewNode* findDescendantWithAttribute(std::string_view name) const;

    ~ViewNode();
    ViewNode(const ViewNode&) = delete;
    ViewNode& operator=(const ViewNode&) = delete;

private:
    ViewNode(Kind kind, std::string tag, std::u16string text)
        : m_kind(kind), m_tag(std::move(tag)), m_text(std::move(text)) {}
    void adopt(ViewNode* child);

    Kind m_kind;
    std::string m_tag;
    std::u16string m_text;
    std::vector<std::string> m_classes;
    std::map<std::string, std::string, std::less<>> m_attributes;
    ViewNode* m_parent = nullptr;
    std::vector<Ptr> m_children;
};

/// A DOM-style boundary point. `node` is borrowed from the tree.
struct BoundaryPoint {
    const ViewNode* node = nullptr;
    std::size_t offset = 0;
    bool operator==(const BoundaryPoint&) const = default;
};

}  // namespace kiv
