/*
 * Keeps a mutable tree in which parents own their children through shared pointers and children
 * point back with a raw parent pointer. Each operation that moves or drops a node has to keep both
 * directions in step, since a node held elsewhere can outlive its parent. Lookups and text
 * measures walk the tree anew on each call and cache nothing.
 */
#include "editor/surface/view_node.h"

#include <algorithm>

namespace kiv {

ViewNode::Ptr ViewNode::element(std::string tag) {
    return Ptr(new ViewNode(Kind::Element, std::move(tag), {}));
}

ViewNode::Ptr ViewNode::text(std::u16string text) {
    return Ptr(new ViewNode(Kind::Text, {}, std::move(text)));
}

ViewNode::~ViewNode() {
    // Children with other owners survive this node, so their back pointers must not dangle.
    for (auto& child : m_children) child->m_parent = nullptr;
}

bool ViewNode::hasClass(std::string_view name) const {
    return std::find(m_classes.begin(), m_classes.end(), name) != m_classes.end();
}

void ViewNode::addClass(const std::string& name) {
    if (!hasClass(name)) m_classes.push_back(name);
}

void ViewNode::removeClass(std::string_view name) {
    std::erase_if(m_classes, [&](const std::string& c) { return c == name; });
}

// The pointer leads into the map: it ends with the attribute's removal, and a later setAttribute
// changes the string it shows.
const std::string* ViewNode::attribute(std::string_view name) const {
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? nullptr : &it->second;
}

// Sets the parent link only; the caller still has to insert the node into m_children.
void ViewNode::adopt(ViewNode* child) {
    if (child->m_parent && child->m_parent != this) child->m_parent->removeChild(child);
    child->m_parent = this;
}

ViewNode* ViewNode::appendChild(Ptr child) {
    // Taken now because `child` is moved from before the return. Appending A to its own parent
    // with children A, B, C gives B, C, A.
    ViewNode* raw = child.get();
    // `child` owns the node while removeChild drops its old place among the children.
    if (raw->m_parent == this) removeChild(raw);
    adopt(raw);
    m_children.push_back(std::move(child));
    return raw;
}

void ViewNode::setChildren(std::vector<Ptr> children) {
    // Clearing the links first means a child present in both the old and new lists has no parent
    // in the loop below, so it is not removed again. The argument keeps such children alive
    // through the clear().
    for (auto& child : m_children) child->m_parent = nullptr;
    m_children.clear();
    for (auto& child : children) {
        if (child->m_parent && child->m_parent != this) child->m_parent->removeChild(child.get());
        child->m_parent = this;
    }
    m_children = std::move(children);
}

void ViewNode::replaceChild(ViewNode* old, Ptr replacement) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const Ptr& c) { return c.get() == old; });
    if (it == m_children.end()) return;
    // The slot may hold the last reference to the old node, which must live until its parent link
    // is cleared below.
    Ptr keepOld = *it;
    if (replacement->m_parent && replacement->m_parent != this)
        replacement->m_parent->removeChild(replacement.get());
    replacement->m_parent = this;
    *it = std::move(replacement);
    keepOld->m_parent = nullptr;
}

void ViewNode::removeChild(ViewNode* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const Ptr& c) { return c.get() == child; });
    // Only direct children are found; for any other node the call does nothing.
    if (it == m_children.end()) return;
    (*it)->m_parent = nullptr;
    // May destroy the child, so its parent link is cleared before this.
    m_children.erase(it);
}

void ViewNode::removeAllChildren() {
    for (auto& child : m_children) child->m_parent = nullptr;
    m_children.clear();
}

std::size_t ViewNode::indexInParent() const {
    if (!m_parent) return 0;
    const auto& siblings = m_parent->m_children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return i;
    // The result 0 can therefore mean a first child as well as a node without a parent.
    return 0;
}

bool ViewNode::contains(const ViewNode* other) const {
    // Climbs from `other`, so the cost is its depth and not the size of this subtree; null gives
    // false.
    for (const ViewNode* n = other; n; n = n->m_parent)
        if (n == this) return true;
    return false;
}

void ViewNode::collectTextNodes(std::vector<const ViewNode*>& out) const {
    if (isText()) {
        // Appends without clearing, so the caller passes an empty vector or gathers several
        // subtrees into one.
        out.push_back(this);
        return;
    }
    for (const auto& child : m_children) child->collectTextNodes(out);
}

std::size_t ViewNode::textLength() const {
    // Counts code units: a character outside the BMP adds 2, and an element without text nodes,
    // such as a "br", adds 0.
    if (isText()) return m_text.size();
    std::size_t total = 0;
    for (const auto& child : m_children) total += child->textLength();
    return total;
}

ViewNode* ViewNode::findDescendantWithClass(std::string_view name) const {
    for (const auto& child : m_children) {
        // Testing the child before its own subtree is what gives document order.
        if (child->hasClass(name)) return child.get();
        if (ViewNode* found = child->findDescendantWithClass(name)) return found;
    }
    return nullptr;
}

ViewNode* ViewNode::findDescendantWithAttribute(std::string_view name) const {
    for (const auto& child : m_children) {
        if (child->attribute(name)) return child.get();
        if (ViewNode* found = child->findDescendantWithAttribute(name)) return found;
    }
    return nullptr;
}

}  // namespace kiv
