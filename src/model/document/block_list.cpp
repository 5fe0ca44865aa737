/*
 * Implements an immutable block sequence on two persistent B-trees: one maps hidden order keys to
 * shared blocks and counts entries for access by position, the other maps id hashes to buckets of
 * ids with the order key of their top-level block. An edit finds the leaf for a position, takes or
 * makes an order key, adjusts the id tree where ids change and copies one path of the block tree
 * into a new list. Lookup by id goes from hash to bucket to order key to position, then searches
 * that one block. A repeated id switches the index off, and lookup then walks the blocks in order.
 */
#include "model/document/block_list.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

namespace kiv {
namespace detail {

// A small persistent B-tree. Leaves hold (key, value) entries in key order; internal nodes hold
// their children with each child's largest key and entry count. Nodes are never changed once
// shared: an update copies the nodes on the path from the root to the changed entry.
constexpr std::size_t kMaxEntries = 16;  // a node that reaches this many entries splits in two
// Stays below kMaxEntries so that a fresh node has spare slots: a node built with 12 entries takes
// three inserts as it is and splits on the fourth.
constexpr std::size_t kBulkFill = 12;    // entries per node when a tree is built in one go

// Serves as leaf and as internal node; only the first n slots are in use. In an internal node
// keys[j] is the largest key below kids[j] and counts[j] equals that child's total, so an update
// must restore both on its way up. A finished node holds fewer than kMaxEntries entries, which
// guarantees insertSlot a free slot.
template <class Derived, class K, class V>
struct PNode {
    using Key = K;
    using Value = V;
    using Ptr = std::shared_ptr<const Derived>;

    bool leaf = true;
    std::size_t n = 0;      // entries in this node
    std::size_t total = 0;  // entries in the subtree (leaves: == n)
    std::array<K, kMaxEntries> keys{};
    std::array<V, kMaxEntries> values{};            // leaves
    std::array<Ptr, kMaxEntries> kids{};            // internal nodes
    std::array<std::size_t, kMaxEntries> counts{};  // internal nodes
};

struct BlockTreeNode : PNode<BlockTreeNode, std::string, BlockPtr> {};

// Holds the ids whose hashes are equal, so a lookup must still compare the id itself. removeIds
// erases the hash key together with the last entry, so no empty bucket stays in the tree.
struct IdBucket {
    std::vector<std::pair<std::string, std::string>> entries;  // block id -> top-level order key
};
using BucketPtr = std::shared_ptr<const IdBucket>;

struct IdIndexNode : PNode<IdIndexNode, std::uint64_t, BucketPtr> {};

namespace {

template <class Node>
using NodePtr = std::shared_ptr<const Node>;

template <class Node>
std::shared_ptr<Node> copyNode(const Node& node) {
    return std::make_shared<Node>(node);
}

// The child of an internal node that a key belongs to: the first whose largest key is not
// smaller, else the last.
template <class Node>
std::size_t childFor(const Node& node, const typename Node::Key& key) {
    // The last child is not tested because it also takes keys beyond the largest: with child
    // maxima 10, 20 and 30, key 15 goes to child 1 and key 35 to child 2.
    for (std::size_t j = 0; j + 1 < node.n; ++j) {
        if (!(node.keys[j] < key)) {
            return j;
        }
    }
    return node.n - 1;
}

// Returns a pointer into a leaf, valid only while a tree that owns the leaf is alive; null for a
// missing key, a null root or an empty tree.
template <class Node>
const typename Node::Value* findValue(const Node* node, const typename Node::Key& key) {
    while (node != nullptr && node->n > 0) {
        if (node->leaf) {
            for (std::size_t j = 0; j < node->n; ++j) {
                if (node->keys[j] == key) {
                    return &node->values[j];
                }
            }
            return nullptr;
        }
        node = node->kids[childFor(*node, key)].get();
    }
    return nullptr;
}

// Position of an existing key, or npos.
template <class Node>
std::size_t rankOf(const Node* node, const typename Node::Key& key) {
    std::size_t offset = 0;
    while (node != nullptr && node->n > 0) {
        if (node->leaf) {
            for (std::size_t j = 0; j < node->n; ++j) {
                if (node->keys[j] == key) {
                    return offset + j;
                }
            }
            return std::string::npos;
        }
        const std::size_t c = childFor(*node, key);
        // Entries of the children to the left come first: with counts 5, 7 and 4, slot 2 of a leaf
        // that is child 2 has position 5 + 7 + 2 = 14.
        for (std::size_t j = 0; j < c; ++j) {
            offset += node->counts[j];
        }
        node = node->kids[c].get();
    }
    return std::string::npos;
}

// The leaf holding position `index` and the position of its first entry.
template <class Node>
std::pair<const Node*, std::size_t> leafAt(const Node* node, std::size_t index) {
    // Needs a non-null root. With counts 5, 7 and 4, index 9 skips child 0 and becomes 4 inside
    // child 1, with start 5. An index past the end still lands in the last leaf, so the range is
    // up to the caller.
    std::size_t start = 0;
    while (!node->leaf) {
        std::size_t j = 0;
        while (j + 1 < node->n && index >= node->counts[j]) {
            index -= node->counts[j];
            start += node->counts[j];
            ++j;
        }
        node = node->kids[j].get();
    }
    return {node, start};
}

template <class Node>
void refreshTotal(Node& node) {
    if (node.leaf) {
        node.total = node.n;
        return;
    }
    std::size_t total = 0;
    for (std::size_t j = 0; j < node.n; ++j) {
        total += node.counts[j];
    }
    node.total = total;
}

// Splits a full node into two halves; `node` keeps the first.
template <class Node>
std::shared_ptr<Node> splitNode(Node& node) {
    // A node of 16 entries gives two of 8. Keys that stay in `node` are smaller than those in the
    // result, so the caller must place the new node directly after it.
    auto right = std::make_shared<Node>();
    right->leaf = node.leaf;
    const std::size_t half = node.n / 2;
    for (std::size_t j = half; j < node.n; ++j) {
        const std::size_t r = j - half;
        right->keys[r] = std::move(node.keys[j]);
        if (node.leaf) {
            right->values[r] = std::move(node.values[j]);
        } else {
            right->kids[r] = std::move(node.kids[j]);
            right->counts[r] = node.counts[j];
        }
        node.keys[j] = {};
        node.values[j] = {};
        node.kids[j] = {};
        node.counts[j] = 0;
    }
    right->n = node.n - half;
    node.n = half;
    refreshTotal(node);
    refreshTotal(*right);
    return right;
}

// Shifts from the back so that no slot is overwritten before it has moved. Needs n < kMaxEntries,
// and the caller must fill the gap, which holds moved-from values and an old count.
template <class Node>
void insertSlot(Node& node, std::size_t at) {
    for (std::size_t j = node.n; j > at; --j) {
        node.keys[j] = std::move(node.keys[j - 1]);
        node.values[j] = std::move(node.values[j - 1]);
        node.kids[j] = std::move(node.kids[j - 1]);
        node.counts[j] = node.counts[j - 1];
    }
    ++node.n;
}

// When the last entry is removed nothing shifts, and only the clearing at the end lets go of its
// block or child.
template <class Node>
void eraseSlot(Node& node, std::size_t at) {
    for (std::size_t j = at; j + 1 < node.n; ++j) {
        node.keys[j] = std::move(node.keys[j + 1]);
        node.values[j] = std::move(node.values[j + 1]);
        node.kids[j] = std::move(node.kids[j + 1]);
        node.counts[j] = node.counts[j + 1];
    }
    --node.n;
    node.keys[node.n] = {};
    node.values[node.n] = {};
    node.kids[node.n] = {};
    node.counts[node.n] = 0;
}

// Inserts a key that is not present. Answers the new node and, when it split, its right half.
template <class Node>
std::pair<std::shared_ptr<Node>, std::shared_ptr<Node>> insertRec(const Node& node,
                                                                  const typename Node::Key& key,
                                                                  typename Node::Value value) {
    auto copy = copyNode(node);
    if (copy->leaf) {
        std::size_t at = 0;
        while (at < copy->n && copy->keys[at] < key) {
            ++at;
        }
        insertSlot(*copy, at);
        copy->keys[at] = key;
        copy->values[at] = std::move(value);
    } else {
        const std::size_t c = childFor(*copy, key);
        auto [kid, extra] = insertRec(*copy->kids[c], key, std::move(value));
        // Key and count are read before the move leaves `kid` null. The largest key is taken
        // afresh because it grows when the new key went past the end and falls to that of the left
        // half after a split.
        copy->keys[c] = kid->keys[kid->n - 1];
        copy->counts[c] = kid->total;
        copy->kids[c] = std::move(kid);
        if (extra) {
            insertSlot(*copy, c + 1);
            copy->keys[c + 1] = extra->keys[extra->n - 1];
            copy->counts[c + 1] = extra->total;
            copy->kids[c + 1] = std::move(extra);
        }
    }
    refreshTotal(*copy);
    std::shared_ptr<Node> right;
    // Splitting as soon as the limit is reached leaves a free slot in both returned nodes for the
    // next insert or a split from below.
    if (copy->n == kMaxEntries) {
        right = splitNode(*copy);
    }
    return {copy, right};
}

template <class Node>
NodePtr<Node> insertKey(const NodePtr<Node>& root, const typename Node::Key& key,
                        typename Node::Value value) {
    if (!root || root->n == 0) {
        auto leaf = std::make_shared<Node>();
        leaf->n = 1;
        leaf->total = 1;
        leaf->keys[0] = key;
        leaf->values[0] = std::move(value);
        return leaf;
    }
    auto [left, right] = insertRec(*root, key, std::move(value));
    if (!right) {
        return left;
    }
    // The root itself split. The tree grows only here, at the top, so all leaves stay at the same
    // depth.
    auto top = std::make_shared<Node>();
    top->leaf = false;
    top->n = 2;
    top->keys[0] = left->keys[left->n - 1];
    top->keys[1] = right->keys[right->n - 1];
    top->counts[0] = left->total;
    top->counts[1] = right->total;
    top->kids[0] = std::move(left);
    top->kids[1] = std::move(right);
    refreshTotal(*top);
    return top;
}

// Replaces the value of an existing key (path copy). The key must be present.
template <class Node>
std::shared_ptr<Node> assignRec(const Node& node, const typename Node::Key& key,
                                typename Node::Value value) {
    auto copy = copyNode(node);
    if (copy->leaf) {
        for (std::size_t j = 0; j < copy->n; ++j) {
            if (copy->keys[j] == key) {
                copy->values[j] = std::move(value);
                break;
            }
        }
        return copy;
    }
    const std::size_t c = childFor(*copy, key);
    copy->kids[c] = assignRec(*copy->kids[c], key, std::move(value));
    return copy;
}

// Removes an existing key; a node left empty is dropped by its parent.
template <class Node>
std::shared_ptr<Node> eraseRec(const Node& node, const typename Node::Key& key) {
    auto copy = copyNode(node);
    if (copy->leaf) {
        for (std::size_t j = 0; j < copy->n; ++j) {
            if (copy->keys[j] == key) {
                eraseSlot(*copy, j);
                break;
            }
        }
    } else {
        const std::size_t c = childFor(*copy, key);
        auto kid = eraseRec(*copy->kids[c], key);
        if (kid->n == 0) {
            eraseSlot(*copy, c);
        } else {
            // Removing the child's last entry lowers its largest key, so the key is renewed along
            // with the count. Nodes are not merged with their neighbours, so one may stay with a
            // single entry.
            copy->keys[c] = kid->keys[kid->n - 1];
            copy->counts[c] = kid->total;
            copy->kids[c] = std::move(kid);
        }
    }
    refreshTotal(*copy);
    return copy;
}

template <class Node>
NodePtr<Node> eraseKey(const NodePtr<Node>& root, const typename Node::Key& key) {
    if (!root || root->n == 0) {
        return root;
    }
    NodePtr<Node> result = eraseRec(*root, key);
    // Drops root levels with a single child, so that the height shrinks again after many removals.
    while (!result->leaf && result->n == 1) {
        result = result->kids[0];
    }
    if (!result->leaf && result->n == 0) {
        return std::make_shared<Node>();
    }
    return result;
}

// A balanced tree over entries already in key order. O(n).
template <class Node>
NodePtr<Node> buildTree(std::vector<std::pair<typename Node::Key, typename Node::Value>> entries) {
    if (entries.empty()) {
        return std::make_shared<Node>();
    }
    std::vector<NodePtr<Node>> level;
    // Nothing is sorted here, so the keys must come in distinct and ascending. 30 entries give
    // leaves of 12, 12 and 6 under one root.
    for (std::size_t i = 0; i < entries.size(); i += kBulkFill) {
        auto leaf = std::make_shared<Node>();
        for (std::size_t j = i; j < std::min(entries.size(), i + kBulkFill); ++j) {
            leaf->keys[leaf->n] = std::move(entries[j].first);
            leaf->values[leaf->n] = std::move(entries[j].second);
            ++leaf->n;
        }
        refreshTotal(*leaf);
        level.push_back(std::move(leaf));
    }
    while (level.size() > 1) {
        std::vector<NodePtr<Node>> up;
        for (std::size_t i = 0; i < level.size(); i += kBulkFill) {
            auto inner = std::make_shared<Node>();
            inner->leaf = false;
            for (std::size_t j = i; j < std::min(level.size(), i + kBulkFill); ++j) {
                const auto& kid = level[j];
                inner->keys[inner->n] = kid->keys[kid->n - 1];
                inner->counts[inner->n] = kid->total;
                inner->kids[inner->n] = kid;
                ++inner->n;
            }
            refreshTotal(*inner);
            up.push_back(std::move(inner));
        }
        level = std::move(up);
    }
    return level.front();
}

// --- order keys -------------------------------------------------------------------------------
// Keys are byte strings read as base-256 fractions that never end in a zero byte, so there is
// always a key between two others and byte-wise order is numeric order.

std::string keyBetween(const std::string& a, const std::string& b, bool upperOpen) {
    // Needs a < b unless upperOpen, and no key ending in a zero byte, because the loop ends only
    // where it finds a gap. Missing digits count as 0. Between 0x10 and 0x30 the result is 0x20;
    // between 0x10 and 0x11 no byte fits, so 0x10 is copied and the next digit, free up to 256,
    // becomes 0x80.
    std::string out;
    for (std::size_t i = 0;; ++i) {
        const int da = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const int db = upperOpen ? 256 : (i < b.size() ? static_cast<unsigned char>(b[i]) : 0);
        if (db - da >= 2) {
            // The midpoint is at least da + 1, so the last byte is never zero.
            out.push_back(static_cast<char>((da + db) / 2));
            return out;
        }
        out.push_back(static_cast<char>(da));
        // `out` is now smaller than b whatever follows, so b no longer limits the later digits.
        if (db == da + 1) {
            upperOpen = true;
        }
    }
}

// Raises the first byte below 255 and drops the rest, which keeps keys short when blocks are
// appended: 0x80 gives 0x81, and 0xFF 0x10 0x20 gives 0xFF 0x11. When every byte is 255, an extra
// 0x80 makes the key larger.
std::string keyAfter(const std::string& a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto d = static_cast<unsigned char>(a[i]);
        if (d < 255) {
            std::string out = a.substr(0, i);
            out.push_back(static_cast<char>(d + 1));
            return out;
        }
    }
    return a + static_cast<char>(0x80);
}

// Evenly spread keys of one width for n entries, leaving room between neighbours.
std::vector<std::string> spreadKeys(std::size_t n) {
    std::size_t width = 1;
    double room = 255.0;
    // Adds digits until neighbours are at least 16 steps apart: 14 keys fit in one byte (16 * 15 =
    // 240), 15 keys need two (256 > 255).
    while (room < 16.0 * static_cast<double>(n + 1)) {
        ++width;
        room *= 255.0;
    }
    std::vector<std::string> keys;
    keys.reserve(n);
    const double step = room / static_cast<double>(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        // For n = 3 the step is 63.75, so v is 63, 127 and 191 and the keys are 0x40, 0x80 and
        // 0xC0.
        auto v = static_cast<std::uint64_t>(step * static_cast<double>(i + 1));
        std::string key(width, '\0');
        for (std::size_t d = width; d-- > 0;) {
            key[d] = static_cast<char>(1 + v % 255);  // digits 1..255: never a trailing zero
            v /= 255;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

// Different ids may share a hash, hence the buckets. std::hash may give other values in another
// run, so they must not be stored.
std::uint64_t hashId(std::string_view id) {
    return static_cast<std::uint64_t>(std::hash<std::string_view>{}(id));
}

// Lists a block before its children, depth first. The pointers refer to ids inside the block and
// last only as long as it does.
void collectIds(const Block& block, std::vector<const std::string*>& out) {
    out.push_back(&block.id);
    for (const auto& child : block.children) {
        collectIds(child, out);
    }
}

// Finds the first match below `block`, which itself is not tested. On success `path` has gained
// the child indexes from the top down; on failure every pushed index is popped again, so it is as
// before.
bool findInChildren(const Block& block, std::string_view id, std::vector<std::size_t>& path) {
    for (std::size_t i = 0; i < block.children.size(); ++i) {
        path.push_back(i);
        if (block.children[i].id == id || findInChildren(block.children[i], id, path)) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

}  // namespace
}  // namespace detail

using detail::BlockTreeNode;
using detail::IdIndexNode;

namespace {

// Carries the index through removeIds and addIds. Once `indexed` is false both pass it on
// unchanged, so lists derived by set, insert or erase stay without an index; fromShared decides
// anew.
struct IndexEdit {
    std::shared_ptr<const IdIndexNode> index;
    bool indexed;
};

// Adds the ids of a block's subtree under `topKey`; a repeated id drops the index.
IndexEdit addIds(IndexEdit edit, const Block& block, const std::string& topKey) {
    if (!edit.indexed) {
        return edit;
    }
    std::vector<const std::string*> ids;
    detail::collectIds(block, ids);
    for (const auto* id : ids) {
        const auto h = detail::hashId(*id);
        const auto* bucket = detail::findValue(edit.index.get(), h);
        auto fresh = std::make_shared<detail::IdBucket>();
        if (bucket != nullptr) {
            for (const auto& entry : (*bucket)->entries) {
                // Ids added earlier in this loop are already in edit.index, so a repeat inside the
                // same subtree is found too.
                if (entry.first == *id) {
                    return {nullptr, false};
                }
            }
            // Older lists may share the bucket, so the change goes into a copy. `bucket` points
            // into the old tree and must not be used once edit.index is replaced.
            fresh->entries = (*bucket)->entries;
            fresh->entries.emplace_back(*id, topKey);
            edit.index = detail::assignRec(*edit.index, h, detail::BucketPtr(std::move(fresh)));
        } else {
            fresh->entries.emplace_back(*id, topKey);
            edit.index = detail::insertKey<IdIndexNode>(edit.index, h, std::move(fresh));
        }
    }
    return edit;
}

IndexEdit removeIds(IndexEdit edit, const Block& block) {
    if (!edit.indexed) {
        return edit;
    }
    std::vector<const std::string*> ids;
    detail::collectIds(block, ids);
    for (const auto* id : ids) {
        const auto h = detail::hashId(*id);
        const auto* bucket = detail::findValue(edit.index.get(), h);
        if (bucket == nullptr) {
            continue;
        }
        auto fresh = std::make_shared<detail::IdBucket>(**bucket);
        std::erase_if(fresh->entries, [&](const auto& e) { return e.first == *id; });
        if (fresh->entries.empty()) {
            edit.index = detail::eraseKey<IdIndexNode>(edit.index, h);
        } else {
            edit.index = detail::assignRec(*edit.index, h, detail::BucketPtr(std::move(fresh)));
        }
    }
    return edit;
}

// Compares ids in depth-first order, so the same ids in another order count as different; that
// costs an index update but leads to the same entries.
bool sameIdSet(const Block& a, const Block& b) {
    if (a.children.empty() && b.children.empty()) {
        return a.id == b.id;
    }
    std::vector<const std::string*> x;
    std::vector<const std::string*> y;
    detail::collectIds(a, x);
    detail::collectIds(b, y);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const std::string* p, const std::string* q) { return *p == *q; });
}

}  // namespace

// Starts with empty leaves and not null, since leafAt reads its root without a null check.
BlockList::BlockList()
    : m_tree(std::make_shared<BlockTreeNode>()), m_index(std::make_shared<IdIndexNode>()) {}

BlockList::BlockList(std::vector<Block> blocks) {
    std::vector<BlockPtr> shared;
    shared.reserve(blocks.size());
    for (auto& block : blocks) {
        shared.push_back(std::make_shared<const Block>(std::move(block)));
    }
    *this = fromShared(shared);
}

BlockList::BlockList(std::initializer_list<Block> blocks) : BlockList(std::vector<Block>(blocks)) {}

BlockList BlockList::fromShared(const std::vector<BlockPtr>& blocks) {
    BlockList list;
    auto keys = detail::spreadKeys(blocks.size());
    std::vector<std::pair<std::string, BlockPtr>> entries;
    entries.reserve(blocks.size());
    std::vector<std::pair<std::uint64_t, std::pair<std::string, std::string>>> ids;
    std::unordered_set<std::string_view> seen;
    bool unique = true;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        entries.emplace_back(keys[i], blocks[i]);
        if (!unique) {
            continue;
        }
        std::vector<const std::string*> blockIds;
        detail::collectIds(*blocks[i], blockIds);
        for (const auto* id : blockIds) {
            if (!seen.insert(*id).second) {
                unique = false;
                break;
            }
            ids.emplace_back(detail::hashId(*id), std::make_pair(*id, keys[i]));
        }
    }
    list.m_tree = detail::buildTree<BlockTreeNode>(std::move(entries));
    list.m_indexed = unique;
    if (unique) {
        // buildTree needs distinct ascending keys. Sorting brings equal hashes together and the
        // loop folds each run into one bucket: hashes 3, 7, 7 and 9 give three buckets, the second
        // with two entries.
        std::sort(ids.begin(), ids.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<std::uint64_t, detail::BucketPtr>> buckets;
        for (std::size_t i = 0; i < ids.size();) {
            auto bucket = std::make_shared<detail::IdBucket>();
            std::size_t j = i;
            for (; j < ids.size() && ids[j].first == ids[i].first; ++j) {
                bucket->entries.push_back(std::move(ids[j].second));
            }
            buckets.emplace_back(ids[i].first, std::move(bucket));
            i = j;
        }
        list.m_index = detail::buildTree<IdIndexNode>(std::move(buckets));
    } else {
        list.m_index = nullptr;
    }
    return list;
}

std::size_t BlockList::size() const {
    // m_tree is null after the list has been moved from.
    return m_tree ? m_tree->total : 0;
}

const Block& BlockList::operator[](std::size_t index) const {
    // The temporary pointer is gone after this line; the reference stays valid because the tree
    // still owns the block.
    return *shared(index);
}

BlockPtr BlockList::shared(std::size_t index) const {
    assert(index < size());
    auto [leaf, start] = detail::leafAt(m_tree.get(), index);
    return leaf->values[index - start];
}

BlockList BlockList::set(std::size_t index, Block block) const {
    return set(index, std::make_shared<const Block>(std::move(block)));
}

BlockList BlockList::set(std::size_t index, BlockPtr block) const {
    auto [leaf, start] = detail::leafAt(m_tree.get(), index);
    // The replacement keeps the order key, so with equal ids the index can be shared as it is.
    const std::string key = leaf->keys[index - start];
    const BlockPtr& old = leaf->values[index - start];
    BlockList result = *this;
    if (!sameIdSet(*old, *block)) {
        // The old ids must go first: an id that the new block keeps would otherwise count as a
        // repeat and drop the index.
        IndexEdit edit = removeIds({m_index, m_indexed}, *old);
        edit = addIds(edit, *block, key);
        result.m_index = edit.index;
        result.m_indexed = edit.indexed;
    }
    result.m_tree = detail::assignRec(*m_tree, key, std::move(block));
    return result;
}

BlockList BlockList::insert(std::size_t index, Block block) const {
    return insert(index, std::make_shared<const Block>(std::move(block)));
}

BlockList BlockList::insert(std::size_t index, BlockPtr block) const {
    const std::size_t count = size();
    index = std::min(index, count);
    std::string key;
    if (count == 0) {
        key = std::string(1, static_cast<char>(0x80));
    } else if (index == count) {
        auto [leaf, start] = detail::leafAt(m_tree.get(), count - 1);
        key = detail::keyAfter(leaf->keys[count - 1 - start]);
    } else {
        auto [nextLeaf, nextStart] = detail::leafAt(m_tree.get(), index);
        const std::string& next = nextLeaf->keys[index - nextStart];
        if (index == 0) {
            // The empty string sorts below every key. Repeated inserts at the front halve the gap:
            // 0x80 is followed by 0x40, 0x20 and so on down to 0x01, then by the two bytes 0x00
            // 0x80.
            key = detail::keyBetween(std::string(), next, false);
        } else {
            auto [prevLeaf, prevStart] = detail::leafAt(m_tree.get(), index - 1);
            key = detail::keyBetween(prevLeaf->keys[index - 1 - prevStart], next, false);
        }
    }
    BlockList result = *this;
    // Must read *block before the insertion below moves the pointer away.
    IndexEdit edit = addIds({m_index, m_indexed}, *block, key);
    result.m_index = edit.index;
    result.m_indexed = edit.indexed;
    result.m_tree = detail::insertKey<BlockTreeNode>(m_tree, key, std::move(block));
    return result;
}

BlockList BlockList::erase(std::size_t index) const {
    auto [leaf, start] = detail::leafAt(m_tree.get(), index);
    // The other blocks keep their order keys, so only the ids of the removed block leave the
    // index.
    const std::string key = leaf->keys[index - start];
    BlockList result = *this;
    IndexEdit edit = removeIds({m_index, m_indexed}, *leaf->values[index - start]);
    result.m_index = edit.index;
    result.m_indexed = edit.indexed;
    result.m_tree = detail::eraseKey<BlockTreeNode>(m_tree, key);
    return result;
}

std::optional<BlockPath> BlockList::find(std::string_view id) const {
    if (m_indexed) {
        // While the index is on it covers every id in the list, so a missing bucket proves the id
        // absent without a walk.
        const auto* bucket = detail::findValue(m_index.get(), detail::hashId(id));
        if (bucket == nullptr) {
            return std::nullopt;
        }
        for (const auto& [entryId, topKey] : (*bucket)->entries) {
            if (entryId != id) {
                continue;
            }
            // Order keys stay fixed while positions shift with each insert or erase; rankOf turns
            // the key into the current position.
            const std::size_t top = detail::rankOf(m_tree.get(), topKey);
            if (top == std::string::npos) {
                return std::nullopt;
            }
            BlockPath path{top, {}};
            const Block& block = (*this)[top];
            if (block.id != id && !detail::findInChildren(block, id, path.childPath)) {
                return std::nullopt;
            }
            return path;
        }
        return std::nullopt;
    }
    // With repeated ids the first match wins: a top-level block is tested before its children, and
    // those before the next block.
    std::size_t top = 0;
    for (const Block& block : *this) {
        BlockPath path{top, {}};
        if (block.id == id || detail::findInChildren(block, id, path.childPath)) {
            return path;
        }
        ++top;
    }
    return std::nullopt;
}

// Every index is checked, so a path taken from another list gives nullptr or some other block, not
// a read out of range.
const Block* BlockList::blockAt(const BlockPath& path) const {
    if (path.topIndex >= size()) {
        return nullptr;
    }
    const Block* block = &(*this)[path.topIndex];
    for (std::size_t i : path.childPath) {
        if (i >= block->children.size()) {
            return nullptr;
        }
        block = &block->children[i];
    }
    return block;
}

std::vector<Block> BlockList::toVector() const {
    std::vector<Block> out;
    out.reserve(size());
    for (const Block& block : *this) {
        out.push_back(block);
    }
    return out;
}

bool BlockList::operator==(const BlockList& other) const {
    if (size() != other.size()) {
        return false;
    }
    auto a = begin();
    auto b = other.begin();
    for (; a != end(); ++a, ++b) {
        // Lists derived from one another share blocks, and equal addresses spare the deep
        // comparison.
        if (&*a != &*b && !(*a == *b)) {
            return false;
        }
    }
    return true;
}

// Descends from the root only when m_index has left the cached leaf: with leaves of 12, at
// positions 0, 12 and 24. The leaf is a raw pointer into the list's tree, so the list must outlive
// the iterator and not be assigned to meanwhile.
BlockList::const_iterator::reference BlockList::const_iterator::operator*() const {
    if (m_leaf == nullptr || m_index < m_leafStart || m_index >= m_leafStart + m_leaf->n) {
        auto [leaf, start] = detail::leafAt(m_list->m_tree.get(), m_index);
        m_leaf = leaf;
        m_leafStart = start;
    }
    return *m_leaf->values[m_index - m_leafStart];
}

BlockList::const_iterator& BlockList::const_iterator::operator++() {
    // The cached leaf is renewed by the next dereference, so stepping to end() does not touch the
    // tree.
    ++m_index;
    return *this;
}

}  // namespace kiv
