#pragma once

// The top-level block list of a document: an immutable, persistent sequence. Every "change"
// returns a new list that shares all untouched blocks (and most of the tree that holds them)
// with the old one, so a step on one block of a long note costs O(log n) and not O(n).
//
// Inside, the blocks sit in a B-tree ordered by hidden order keys and counted for positional
// access, next to a persistent hash index from every block id (nested ones included) to its
// top-level ancestor. A list that holds a repeated id drops the index and falls back to walking
// the tree in document order, which keeps "first match in document order" exact.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/document/block.h"

namespace kiv {

using BlockPtr = std::shared_ptr<const Block>;

namespace detail {
struct BlockTreeNode;
struct IdIndexNode;
}  // namespace detail

/// Where a block sits: the index of its top-level ancestor and the child indexes below it
/// (empty for a top-level block).
struct BlockPath {
    std::size_t topIndex = 0;
    std::vector<std::size_t> childPath;

    bool operator==(const BlockPath&) const = default;
};

class BlockList {
public:
    BlockList();
    BlockList(
        std::vector<Block> blocks);  // NOLINT(google-explicit-constructor): a list is its blocks
    BlockList(std::initializer_list<Block> blocks);

    /// Builds a list from shared blocks without copying them. O(n).
    [[nodiscard]] static BlockList fromShared(const std::vector<BlockPtr>& blocks);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const { return size() == 0; }

    /// The block at `index` (must be < size()). O(log n).
    [[nodiscard]] const Block& operator[](std::size_t index) const;
    [[nodiscard]] const Block& at(std::size_t index) const { return (*this)[index]; }
    [[nodiscard]] const Block& front() const { return (*this)[0]; }
    [[nodiscard]] const Block& back() const { return (*this)[size() - 1]; }
    /// The shared pointer behind the block at `index`. O(log n).
    [[nodiscard]] BlockPtr shared(std::size_t index) const;

    /// A new list with the block at `index` replaced. O(log n) plus the size of the two subtrees
    /// when their id sets differ.
    [[nodiscard]] BlockList set(std::size_t index, Block block) const;
    [[nodiscard]] BlockList set(std::size_t index, BlockPtr block) const;
    /// A new list with `block` inserted before `index` (an index past the end appends). O(log n).
    [[nodiscard]] BlockList insert(std::size_t index, Block block) const;
    [[nodiscard]] BlockList insert(std::size_t index, BlockPtr block) const;
    /// A new list without the block at `index` (must be < size()). O(log n).
    [[nodiscard]] BlockList erase(std::size_t index) const;
    [[nodiscard]] BlockList pushBack(Block block) const { return insert(size(), std::move(block)); }

    /// Where the first block with this id in document order sits, nested blocks included.
    /// O(log n) while ids are unique; a walk of the tree otherwise.
    [[nodiscard]] std::optional<BlockPath> find(std::string_view id) const;
    /// The block at a path found by find(); nullptr when the path does not lead anywhere.
    [[nodiscard]] const Block* blockAt(const BlockPath& path) const;

    /// A plain copy of the blocks (deep copies). O(n).
    [[nodiscard]] std::vector<Block> toVector() const;

    /// Element-wise equality of the blocks.
    bool operator==(const BlockList& other) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Block;
        using difference_type = std::ptrdiff_t;
        using pointer = const Block*;
        using reference = const Block&;

        const_iterator() = default;
        reference operator*() const;
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        friend class BlockList;
        const_iterator(const BlockList* list, std::size_t index) : m_list(list), m_index(index) {}
        const BlockList* m_list = nullptr;
        std::size_t m_index = 0;
        // The leaf that holds m_index, so walking the list is O(1) per step on average.
        mutable const detail::BlockTreeNode* m_leaf = nullptr;
        mutable std::size_t m_leafStart = 0;
    };

    /// Iteration in order; O(1) amortised per block.
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

private:
    std::shared_ptr<const detail::BlockTreeNode> m_tree;
    std::shared_ptr<const detail::IdIndexNode> m_index;
    bool m_indexed = true;  // false once an id repeats: lookups then walk the tree
};

}  // namespace kiv
