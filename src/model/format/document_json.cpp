/*
 * Converts documents to their JSON form and back, with the reader checking structure as it goes.
 * On the way out, each writer builds a value from those of its parts, from marks up to the whole
 * document, and stringify turns the result into text. On the way in, text is parsed first and the
 * readers then descend from the root, copying data out and carrying a path string that grows with
 * each step. The first fault throws with that path, so no partly read document is returned. Ids
 * and types are converted between UTF-8 in the model and UTF-16 in JSON, while segment text stays
 * UTF-16.
 */
#include "model/format/document_json.h"

#include "model/text/utf.h"

namespace kiv {

// The base class is initialised before the members, so the message is built from path and reason
// while both are still intact; only then are they moved. Path "root.id" with reason "missing or
// invalid 'id'" gives "Invalid document at root.id: missing or invalid 'id'".
DocumentValidationError::DocumentValidationError(std::string path, std::string reason)
    : std::runtime_error("Invalid document at " + path + ": " + reason),
      m_path(std::move(path)),
      m_reason(std::move(reason)) {}

// --- writer -----------------------------------------------------------------------------------

namespace {

json::Value str(const std::string& utf8) {
    return json::Value(fromUtf8(utf8));
}

json::Value positionToJson(const DocumentPosition& position) {
    return json::Object{{u"blockId", str(position.blockId)}, {u"offset", position.offset}};
}

}  // namespace

// Leaves the "attrs" key out when the mark has none, rather than writing null. markFromJson makes
// the same distinction, so absent attributes and a present null both survive a round trip.
json::Value markToJson(const Mark& mark) {
    json::Object object{{u"type", str(mark.type)}};
    if (mark.attrs) {
        object.set(u"attrs", *mark.attrs);
    }
    return object;
}

// Both "text" and "marks" are written for each segment, even when empty, because segmentFromJson
// rejects a segment that lacks either key.
json::Value segmentsToJson(const Segments& segments) {
    json::Array array;
    array.reserve(segments.size());
    for (const auto& segment : segments) {
        json::Array marks;
        marks.reserve(segment.marks.size());
        for (const auto& mark : segment.marks) {
            marks.push_back(markToJson(mark));
        }
        array.emplace_back(json::Object{{u"text", segment.text}, {u"marks", std::move(marks)}});
    }
    return array;
}

json::Value annotationToJson(const Annotation& annotation) {
    return json::Object{
        {u"id", str(annotation.id)},
        {u"type", str(annotation.type)},
        {u"attrs", annotation.attrs},
        {u"range", json::Object{{u"anchor", positionToJson(annotation.range.anchor)},
                                {u"head", positionToJson(annotation.range.head)}}},
    };
}

// Calls itself for the children, so the call depth follows the nesting of the blocks. Empty lists
// are written as empty arrays, since blockFromJson requires the keys to be present. The order of
// the members in the braces is the order in the stored text.
json::Value blockToJson(const Block& block) {
    json::Array children;
    children.reserve(block.children.size());
    for (const auto& child : block.children) {
        children.push_back(blockToJson(child));
    }
    json::Array annotations;
    annotations.reserve(block.annotations.size());
    for (const auto& annotation : block.annotations) {
        annotations.push_back(annotationToJson(annotation));
    }
    return json::Object{
        {u"id", str(block.id)},
        {u"type", str(block.type)},
        {u"attrs", block.attrs},
        {u"content", segmentsToJson(block.content)},
        {u"children", std::move(children)},
        {u"annotations", std::move(annotations)},
    };
}

json::Value documentToJson(const Document& doc) {
    json::Array blocks;
    blocks.reserve(doc.blocks.size());
    for (const Block& block : doc.blocks) {
        blocks.push_back(blockToJson(block));
    }
    json::Array cross;
    for (const auto& annotation : doc.crossBlockAnnotations) {
        cross.push_back(annotationToJson(annotation));
    }
    return json::Object{
        {u"id", str(doc.id)},
        {u"version", doc.version},
        {u"blocks", std::move(blocks)},
        {u"crossBlockAnnotations", std::move(cross)},
    };
}

std::string serializeDocument(const Document& doc) {
    return json::stringify(documentToJson(doc), 2);
}

// --- reader -----------------------------------------------------------------------------------

namespace {

// "An object" for the reader: a JSON object or array (an array then fails on its first key).
bool objectLike(const json::Value* value) {
    // Takes a pointer so that the result of a lookup can be passed directly: an absent member
    // (nullptr) and a present null both answer false.
    return value != nullptr && (value->isObject() || value->isArray());
}

// Being noreturn, it lets the readers dereference a pointer right after the check that calls it.
[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw DocumentValidationError(path, reason);
}

void requireObject(const json::Value& value, const std::string& path) {
    if (!objectLike(&value)) {
        fail(path, "expected an object");
    }
}

std::string invalid(std::string_view key) {
    return "missing or invalid '" + std::string(key) + "'";
}

const json::Value* member(const json::Value& object, std::u16string_view key) {
    return object.get(key);
}

// The key is passed twice: as UTF-16 for the lookup and as UTF-8 for the message. With path
// "root.blocks[0]" and name "id" a fault is reported at "root.blocks[0].id". An empty string is
// refused only when nonEmpty is set.
std::string readString(const json::Value& object, std::u16string_view key, std::string_view name,
                       const std::string& path, bool nonEmpty) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->isString() || (nonEmpty && value->asString().empty())) {
        fail(path + "." + std::string(name), invalid(name));
    }
    return toUtf8(value->asString());
}

// Tests the type only, so a negative or fractional number is accepted as it stands.
double readNumber(const json::Value& object, std::u16string_view key, std::string_view name,
                  const std::string& path) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->isNumber()) {
        fail(path + "." + std::string(name), invalid(name));
    }
    return value->asNumber();
}

// Returns a reference into the given value, not a copy, so the value must outlive its use.
const json::Array& readArray(const json::Value& object, std::u16string_view key,
                             std::string_view name, const std::string& path) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->isArray()) {
        fail(path + "." + std::string(name), invalid(name));
    }
    return value->asArray();
}

// Attributes are taken over whole. An array passes the object test; its elements become
// members named by their index, as they would be read as properties.
json::Object readAttrs(const json::Value& object, const std::string& path) {
    const json::Value* value = member(object, u"attrs");
    if (!objectLike(value)) {
        fail(path + ".attrs", invalid("attrs"));
    }
    if (value->isObject()) {
        return value->asObject();
    }
    // For example, ["a", "b"] becomes {"0": "a", "1": "b"}, with the members in index order.
    json::Object attrs;
    const auto& array = value->asArray();
    for (std::size_t i = 0; i < array.size(); ++i) {
        attrs.set(fromUtf8(std::to_string(i)), array[i]);
    }
    return attrs;
}

std::string indexed(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// An empty blockId is accepted here. Whether a block with that id exists is not looked up.
DocumentPosition positionFromJson(const json::Value& value, const std::string& path) {
    requireObject(value, path);
    DocumentPosition position;
    position.blockId = readString(value, u"blockId", "blockId", path, false);
    position.offset = readNumber(value, u"offset", "offset", path);
    return position;
}

}  // namespace

Mark markFromJson(const json::Value& value, const std::string& path) {
    requireObject(value, path);
    Mark mark;
    mark.type = readString(value, u"type", "type", path, true);
    // Any JSON value is taken as it is, including null; unlike the attributes of blocks and
    // annotations it need not be an object. Without the key, mark.attrs stays unset.
    if (const json::Value* attrs = member(value, u"attrs")) {
        mark.attrs = *attrs;
    }
    return mark;
}

TextSegment segmentFromJson(const json::Value& value, const std::string& path) {
    requireObject(value, path);
    TextSegment segment;
    // Read directly instead of through readString, which would convert to UTF-8; the segment keeps
    // the UTF-16 text unchanged. An empty text is valid.
    const json::Value* text = member(value, u"text");
    if (text == nullptr || !text->isString()) {
        fail(path + ".text", invalid("text"));
    }
    segment.text = text->asString();
    const auto& marks = readArray(value, u"marks", "marks", path);
    segment.marks.reserve(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        segment.marks.push_back(markFromJson(marks[i], indexed(path + ".marks", i)));
    }
    return segment;
}

// The id and type must be strings but may be empty, whereas blockFromJson refuses empty ones.
Annotation annotationFromJson(const json::Value& value, const std::string& path) {
    requireObject(value, path);
    Annotation annotation;
    annotation.id = readString(value, u"id", "id", path, false);
    annotation.type = readString(value, u"type", "type", path, false);
    annotation.attrs = readAttrs(value, path);
    const json::Value* range = member(value, u"range");
    if (!objectLike(range)) {
        fail(path + ".range", invalid("range"));
    }
    const std::string rangePath = path + ".range";
    // Both ends are tested for being objects before either is read. With {"anchor": {}, "head":
    // null} the fault is therefore reported at ".range.head", not at ".range.anchor.blockId".
    const json::Value* anchor = member(*range, u"anchor");
    if (!objectLike(anchor)) {
        fail(rangePath + ".anchor", invalid("anchor"));
    }
    const json::Value* head = member(*range, u"head");
    if (!objectLike(head)) {
        fail(rangePath + ".head", invalid("head"));
    }
    annotation.range.anchor = positionFromJson(*anchor, rangePath + ".anchor");
    annotation.range.head = positionFromJson(*head, rangePath + ".head");
    return annotation;
}

Block blockFromJson(const json::Value& value, const std::string& path) {
    requireObject(value, path);
    Block block;
    block.id = readString(value, u"id", "id", path, true);
    block.type = readString(value, u"type", "type", path, true);
    block.attrs = readAttrs(value, path);
    // All three arrays are checked before an element of any is read, so a missing "annotations" is
    // reported ahead of a fault inside content[0]. The references point into value and stay valid
    // because it is not modified.
    const auto& content = readArray(value, u"content", "content", path);
    const auto& children = readArray(value, u"children", "children", path);
    const auto& annotations = readArray(value, u"annotations", "annotations", path);
    block.content.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        block.content.push_back(segmentFromJson(content[i], indexed(path + ".content", i)));
    }
    block.children.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Recursion follows the nesting of the input. Through parseDocument the parser's default
        // limit of 1000 levels bounds it, and each nested block uses two of them, its array and
        // its object. A value built in memory has no such bound.
        block.children.push_back(blockFromJson(children[i], indexed(path + ".children", i)));
    }
    block.annotations.reserve(annotations.size());
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        block.annotations.push_back(
            annotationFromJson(annotations[i], indexed(path + ".annotations", i)));
    }
    return block;
}

// Fixes the root of the reported paths as "root". Keys that are not asked for are ignored, and a
// fault in a block is reported before one in a cross-block annotation.
Document documentFromJson(const json::Value& value) {
    const std::string path = "root";
    requireObject(value, path);
    Document doc;
    doc.id = readString(value, u"id", "id", path, true);
    doc.version = readNumber(value, u"version", "version", path);
    const auto& blocks = readArray(value, u"blocks", "blocks", path);
    const auto& cross = readArray(value, u"crossBlockAnnotations", "crossBlockAnnotations", path);
    // The blocks are gathered in a plain vector and handed to BlockList in one step, once the
    // cross-block annotations have been read too.
    std::vector<Block> read;
    read.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        read.push_back(blockFromJson(blocks[i], indexed(path + ".blocks", i)));
    }
    for (std::size_t i = 0; i < cross.size(); ++i) {
        doc.crossBlockAnnotations.push_back(
            annotationFromJson(cross[i], indexed(path + ".crossBlockAnnotations", i)));
    }
    doc.blocks = BlockList(std::move(read));
    return doc;
}

// The parsed value is a temporary that lives until documentFromJson returns. That is long enough,
// because the readers copy what they keep.
Document parseDocument(std::string_view utf8) {
    return documentFromJson(json::parse(utf8));
}

Document parseDocument(std::u16string_view text) {
    return documentFromJson(json::parse(text));
}

}  // namespace kiv
