/*
 * Converts positions, ranges, selections and marks to JSON command parameters and back. Writers
 * always succeed, while readers check the shape and give nothing on a mismatch, so a caller can
 * refuse a malformed command. Strings cross between the model's UTF-8 and JSON's UTF-16 here.
 * Offsets pass through as plain numbers and are fitted to a text only by clampOffset.
 */
#include "editor/core/params.h"
#include "model/json/truthy.h"

#include "model/text/utf.h"

#include <cmath>

namespace kiv {

json::Value positionToJson(const DocumentPosition& position) {
    json::Object o;
    o.set(u"blockId", json::Value(fromUtf8(position.blockId)));
    o.set(u"offset", json::Value(position.offset));
    return json::Value(std::move(o));
}

json::Value rangeToJson(const DocumentRange& range) {
    json::Object o;
    o.set(u"anchor", positionToJson(range.anchor));
    o.set(u"head", positionToJson(range.head));
    return json::Value(std::move(o));
}

json::Value selectionToJson(const Selection& selection) {
    json::Object o;
    o.set(u"anchor", positionToJson(selection.anchor));
    o.set(u"head", positionToJson(selection.head));
    // The extra key does no harm to rangeFromJson, which looks only at anchor and head, so a
    // selection can be read back as a range.
    o.set(u"isCollapsed", json::Value(selection.isCollapsed));
    return json::Value(std::move(o));
}

json::Value marksToJson(const std::vector<Mark>& marks) {
    json::Array a;
    for (const auto& m : marks) {
        json::Object o;
        o.set(u"type", json::Value(fromUtf8(m.type)));
        // The key is left out when the mark has no attributes, and marksFromJson then leaves them
        // unset again.
        if (m.attrs) o.set(u"attrs", *m.attrs);
        a.push_back(json::Value(std::move(o)));
    }
    return json::Value(std::move(a));
}

std::optional<DocumentPosition> positionFromJson(const json::Value* value) {
    if (!value || !value->isObject()) return std::nullopt;
    const auto* id = value->get(u"blockId");
    const auto* offset = value->get(u"offset");
    if (!id || !id->isString() || !offset || !offset->isNumber()) return std::nullopt;
    // Only the type of the offset is checked; a negative or fractional one is accepted as it is.
    return DocumentPosition{toUtf8(id->asString()), offset->asNumber()};
}

std::optional<DocumentRange> rangeFromJson(const json::Value* value) {
    if (!value || !value->isObject()) return std::nullopt;
    auto anchor = positionFromJson(value->get(u"anchor"));
    auto head = positionFromJson(value->get(u"head"));
    if (!anchor || !head) return std::nullopt;
    return DocumentRange{*anchor, *head};
}

std::optional<std::vector<Mark>> marksFromJson(const json::Value* value) {
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<Mark> marks;
    for (const auto& item : value->asArray()) {
        const auto* type = item.get(u"type");
        // One item without a non-empty type rejects the whole list, so no partial list is
        // returned. An empty array is valid and gives an empty list, which differs from nothing.
        if (!type || !type->isString() || type->asString().empty()) return std::nullopt;
        Mark m{toUtf8(type->asString()), std::nullopt};
        if (const auto* attrs = item.get(u"attrs")) m.attrs = *attrs;
        marks.push_back(std::move(m));
    }
    return marks;
}

std::optional<std::string> stringParam(const json::Object& params, std::u16string_view key) {
    const auto* v = params.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return toUtf8(v->asString());
}

std::optional<std::u16string> textParam(const json::Object& params, std::u16string_view key) {
    const auto* v = params.find(key);
    if (!v || !v->isString()) return std::nullopt;
    // Stays in UTF-16, unlike stringParam, so offsets in code units still fit the text.
    return v->asString();
}

std::optional<double> numberParam(const json::Object& params, std::u16string_view key) {
    const auto* v = params.find(key);
    if (!v || !v->isNumber()) return std::nullopt;
    return v->asNumber();
}

std::optional<json::Object> objectParam(const json::Object& params, std::u16string_view key) {
    const auto* v = params.find(key);
    if (!v || !v->isObject()) return std::nullopt;
    return v->asObject();
}

bool truthyParam(const json::Object& params, std::u16string_view key) {
    return json::isTruthy(params.find(key));
}

std::size_t clampOffset(double offset, std::size_t length) {
    // NaN needs its own test because every ordered comparison with it is false, and it would
    // otherwise reach the cast, which is undefined for it. With length 5, -1 gives 0, 2.9 gives 2
    // and 7 gives 5.
    if (std::isnan(offset) || offset <= 0) return 0;
    if (offset >= static_cast<double>(length)) return length;
    return static_cast<std::size_t>(offset);
}

}  // namespace kiv
