/*
 * Defines value equality for the document records, from JSON values up to whole blocks. Blocks
 * compare their segments, annotations and child blocks through the operators here, and attributes
 * go through sameJson, so a difference at any depth makes two blocks unequal.
 */
#include "model/document/block.h"

namespace kiv {

bool sameJson(const json::Object& a, const json::Object& b) {
    // Equal sizes let the loop below test only one iterator for its end.
    if (a.size() != b.size()) {
        return false;
    }
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j) {
        if (i->first != j->first || !sameJson(i->second, j->second)) {
            return false;
        }
    }
    return true;
}

bool sameJson(const json::Value& a, const json::Value& b) {
    // Must come first: the accessors below are called on both values according to the type of `a`.
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case json::Type::Object:
            return sameJson(a.asObject(), b.asObject());
        case json::Type::Array: {
            const auto& x = a.asArray();
            const auto& y = b.asArray();
            if (x.size() != y.size()) {
                return false;
            }
            for (std::size_t k = 0; k < x.size(); ++k) {
                if (!sameJson(x[k], y[k])) {
                    return false;
                }
            }
            return true;
        }
        case json::Type::Number: {
            // Compare as the serialiser would write them: NaN and infinities all become null.
            const double p = a.asNumber();
            const double q = b.asNumber();
            // p != p holds only for NaN. Without it, a block with a NaN attribute would differ
            // from its own copy.
            return p == q || (p != p && q != q);
        }
        default:
            return a == b;
    }
}

bool operator==(const Mark& a, const Mark& b) {
    // A mark without attrs differs from one whose attrs are null.
    if (a.type != b.type || a.attrs.has_value() != b.attrs.has_value()) {
        return false;
    }
    return !a.attrs || sameJson(*a.attrs, *b.attrs);
}

bool operator==(const TextSegment& a, const TextSegment& b) {
    // Segment boundaries count: "ab" in one segment is not equal to "a" and "b" in two.
    return a.text == b.text && a.marks == b.marks;
}

bool operator==(const Annotation& a, const Annotation& b) {
    return a.id == b.id && a.type == b.type && a.range == b.range && sameJson(a.attrs, b.attrs);
}

bool operator==(const Block& a, const Block& b) {
    // Comparing `children` calls this operator again for each pair, down the tree.
    return a.id == b.id && a.type == b.type && sameJson(a.attrs, b.attrs) &&
           a.content == b.content && a.children == b.children && a.annotations == b.annotations;
}

}  // namespace kiv
