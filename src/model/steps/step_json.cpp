/*
 * Turns steps into JSON and back. Writing wraps a step's own params() together with its type name;
 * reading checks the envelope, then picks the step class by that name and builds it from its
 * arguments. The small readers at the top each fetch one argument, check its kind and report a
 * problem through bad(), which throws std::invalid_argument. The argument names here must match
 * those written by the params() methods in steps.cpp, or a written step cannot be read again. What
 * a step recorded while it was applied is not part of the JSON.
 */
#include <algorithm>
#include <stdexcept>

#include "model/format/document_json.h"
#include "model/steps/steps.h"
#include "model/text/utf.h"

namespace kiv {

json::Value stepToJson(const Step& step) {
    return json::Object{{u"type", fromUtf8(step.type())}, {u"params", step.params()}};
}

namespace {

// Marked noreturn so that the readers can call it as their last resort without returning a value
// afterwards.
[[noreturn]] void bad(const std::string& what) {
    throw std::invalid_argument("Invalid step: " + what);
}

const json::Value& need(const json::Value& params, std::u16string_view key) {
    const json::Value* value = params.get(key);
    if (value == nullptr) {
        bad("missing '" + toUtf8(key) + "'");
    }
    return *value;
}

std::string text(const json::Value& params, std::u16string_view key) {
    const json::Value& value = need(params, key);
    if (!value.isString()) {
        bad("'" + toUtf8(key) + "' is not a string");
    }
    return toUtf8(value.asString());
}

// Reads a count of UTF-16 units or a list index. A fraction is cut off by the cast, so 2.7 becomes
// 2.
std::size_t offset(const json::Value& params, std::u16string_view key) {
    const json::Value& value = need(params, key);
    // The negated comparison also rejects NaN, for which every ordered comparison is false. The
    // upper limit lies just under 2 to the power 53, so whole numbers up to it are exact in a
    // double, and it keeps huge values away from the cast, which is undefined for a double that
    // does not fit.
    if (!value.isNumber() || !(value.asNumber() >= 0) || value.asNumber() > 9.0e15) {
        bad("'" + toUtf8(key) + "' is not an offset");
    }
    return static_cast<std::size_t>(value.asNumber());
}

// Unlike text and offset, this argument may be missing and then counts as an empty object; a value
// of another kind is still an error.
json::Object object(const json::Value& params, std::u16string_view key) {
    const json::Value* value = params.get(key);
    if (value == nullptr) {
        return {};
    }
    if (!value->isObject()) {
        bad("'" + toUtf8(key) + "' is not an object");
    }
    return value->asObject();
}

// The path names the element in error messages, such as "content[2]" for the third segment.
Segments segments(const json::Value& value, const std::string& path) {
    if (!value.isArray()) {
        bad("'" + path + "' is not an array");
    }
    Segments out;
    for (std::size_t i = 0; i < value.asArray().size(); ++i) {
        out.push_back(segmentFromJson(value.asArray()[i], path + "[" + std::to_string(i) + "]"));
    }
    return out;
}

// Each branch reads its arguments inside the constructor call. C++ leaves their evaluation order
// open, so when several are bad, which one the message names can differ between compilers.
StepPtr readStep(const std::string& type, const json::Value& p) {
    if (type == "deleteText") {
        return std::make_shared<DeleteTextStep>(text(p, u"blockId"), offset(p, u"from"),
                                                offset(p, u"to"));
    }
    if (type == "insertText") {
        // When runs are given they decide everything: "text" and "marks" are not read, because the
        // constructor joins the text from the runs itself.
        if (const json::Value* runs = p.get(u"segments")) {
            return std::make_shared<InsertTextStep>(text(p, u"blockId"), offset(p, u"offset"),
                                                    segments(*runs, "segments"));
        }
        std::vector<Mark> marks;
        if (const json::Value* list = p.get(u"marks")) {
            if (!list->isArray()) {
                bad("'marks' is not an array");
            }
            for (std::size_t i = 0; i < list->asArray().size(); ++i) {
                marks.push_back(
                    markFromJson(list->asArray()[i], "marks[" + std::to_string(i) + "]"));
            }
        }
        const json::Value& inserted = need(p, u"text");
        if (!inserted.isString()) {
            bad("'text' is not a string");
        }
        return std::make_shared<InsertTextStep>(text(p, u"blockId"), offset(p, u"offset"),
                                                inserted.asString(), std::move(marks));
    }
    if (type == "mergeBlocks") {
        return std::make_shared<MergeBlocksStep>(text(p, u"firstBlockId"),
                                                 text(p, u"secondBlockId"));
    }
    if (type == "splitBlock") {
        std::optional<std::string> newId;
        // Without an id the step generates one itself when it is constructed.
        if (p.get(u"newBlockId") != nullptr) {
            newId = text(p, u"newBlockId");
        }
        return std::make_shared<SplitBlockStep>(text(p, u"blockId"), offset(p, u"offset"), newId);
    }
    if (type == "addMark") {
        return std::make_shared<AddMarkStep>(text(p, u"blockId"), offset(p, u"from"),
                                             offset(p, u"to"),
                                             markFromJson(need(p, u"mark"), "mark"));
    }
    if (type == "removeMark") {
        return std::make_shared<RemoveMarkStep>(text(p, u"blockId"), offset(p, u"from"),
                                                offset(p, u"to"), text(p, u"markType"));
    }
    if (type == "setMarkRange") {
        return std::make_shared<SetMarkRangeStep>(text(p, u"blockId"), offset(p, u"from"),
                                                  offset(p, u"to"), text(p, u"markType"),
                                                  markFromJson(need(p, u"mark"), "mark"));
    }
    if (type == "restoreBlockContent") {
        return std::make_shared<RestoreBlockContentStep>(text(p, u"blockId"),
                                                         segments(need(p, u"content"), "content"));
    }
    if (type == "deleteBlock") {
        return std::make_shared<DeleteBlockStep>(text(p, u"blockId"));
    }
    if (type == "insertBlock") {
        std::optional<std::string> parent;
        // A null parent means the same as a missing one: the block goes to the top level.
        if (const json::Value* value = p.get(u"parentBlockId");
            value != nullptr && !value->isNull()) {
            parent = text(p, u"parentBlockId");
        }
        return std::make_shared<InsertBlockStep>(offset(p, u"index"),
                                                 blockFromJson(need(p, u"block"), "block"), parent);
    }
    if (type == "setBlockType") {
        return std::make_shared<SetBlockTypeStep>(text(p, u"blockId"), text(p, u"newType"),
                                                  object(p, u"newAttrs"));
    }
    if (type == "setBlockAttributes") {
        AttributeUpdates updates;
        std::vector<std::u16string> absent;
        // JSON null can be a real attribute value, so removed keys are listed separately. With
        // attrs a = 1 and b = null, and absentKeys holding "b", a is set and b is removed; without
        // that list b would be set to null. Listed keys that do not occur in attrs have no effect.
        if (const json::Value* keys = p.get(u"absentKeys"); keys != nullptr && keys->isArray()) {
            for (const auto& key : keys->asArray()) {
                if (key.isString()) {
                    absent.push_back(key.asString());
                }
            }
        }
        for (const auto& [key, value] : object(p, u"attrs")) {
            const bool isAbsent = std::find(absent.begin(), absent.end(), key) != absent.end();
            updates.emplace_back(key, isAbsent ? std::nullopt : std::optional<json::Value>(value));
        }
        return std::make_shared<SetBlockAttributesStep>(text(p, u"blockId"), std::move(updates));
    }
    if (type == "addAnnotation") {
        return std::make_shared<AddAnnotationStep>(
            annotationFromJson(need(p, u"annotation"), "annotation"));
    }
    if (type == "removeAnnotation") {
        return std::make_shared<RemoveAnnotationStep>(text(p, u"annotationId"));
    }
    bad("unknown type \"" + type + "\"");
}

}  // namespace

StepPtr stepFromJson(const json::Value& value) {
    const json::Value* type = value.get(u"type");
    if (type == nullptr || !type->isString()) {
        bad("missing 'type'");
    }
    const json::Value* params = value.get(u"params");
    if (params == nullptr || !params->isObject()) {
        bad("missing 'params'");
    }
    // The readers for segments, marks, blocks and annotations report problems as
    // DocumentValidationError. Turning that into the error bad() throws gives callers one kind of
    // exception for a malformed step, with the path kept in the message.
    try {
        return readStep(toUtf8(type->asString()), *params);
    } catch (const DocumentValidationError& error) {
        bad(error.path() + ": " + error.reason());
    }
}

}  // namespace kiv
