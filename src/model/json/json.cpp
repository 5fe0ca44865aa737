/*
 * Implements lookup, change and comparison for JSON objects that remember insertion order. Members
 * sit in one vector, so a key search is linear, and set() searches first so that no key occurs
 * twice. Comparison relies on that uniqueness. A pointer from find() may dangle once set() or
 * erase() has changed the object.
 */
#include "model/json/json.h"

#include <algorithm>

namespace kiv::json {

// Elements of an initializer list are const, so they are copied. Repeated keys collapse: a=1, b=2,
// a=3 gives a=3, b=2.
Object::Object(std::initializer_list<Member> members) {
    m_members.reserve(members.size());
    for (const Member& m : members) {
        set(m.first, m.second);
    }
}

const Value* Object::find(std::u16string_view key) const {
    for (const Member& m : m_members) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

Value* Object::find(std::u16string_view key) {
    // Casting const away is valid because this overload runs only on a non-const object.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

void Object::set(std::u16string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_members.emplace_back(std::move(key), std::move(value));
}

bool Object::erase(std::u16string_view key) {
    const auto it = std::find_if(m_members.begin(), m_members.end(),
                                 [key](const Member& m) { return m.first == key; });
    if (it == m_members.end()) {
        return false;
    }
    m_members.erase(it);
    return true;
}

bool Object::operator==(const Object& other) const {
    if (m_members.size() != other.m_members.size()) {
        return false;
    }
    // Small objects: a linear lookup per key is cheapest. Large ones: compare sorted views so
    // that equality stays O(n log n).
    constexpr std::size_t kLinearLimit = 16;
    if (m_members.size() <= kLinearLimit) {
        // With equal sizes and unique keys, finding each of our members in the other object is
        // enough; no reverse check is needed.
        for (const Member& m : m_members) {
            const Value* v = other.find(m.first);
            if (v == nullptr || !(*v == m.second)) {
                return false;
            }
        }
        return true;
    }
    auto sorted = [](const std::vector<Member>& members) {
        std::vector<const Member*> out;
        out.reserve(members.size());
        for (const Member& m : members) {
            out.push_back(&m);
        }
        // Sorts pointers, so neither object is reordered or copied.
        std::sort(out.begin(), out.end(),
                  [](const Member* a, const Member* b) { return a->first < b->first; });
        return out;
    };
    const auto a = sorted(m_members);
    const auto b = sorted(other.m_members);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i]->first != b[i]->first || !(a[i]->second == b[i]->second)) {
            return false;
        }
    }
    return true;
}

const Value* Value::get(std::u16string_view key) const {
    if (const auto* object = std::get_if<Object>(&m_v)) {
        return object->find(key);
    }
    return nullptr;
}

}  // namespace kiv::json
