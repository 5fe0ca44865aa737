/*
 * Reduces a document in any of its forms to plain text. The text and Document overloads turn their
 * input into a JSON value and pass it to the JSON overload, so the shape rules, trimming and
 * length limit live in one place. Block trees are walked recursively, nested blocks included, and
 * each block with visible text adds one line.
 */
#include "model/export/extract_text.h"

#include "model/document/counts.h"
#include "model/format/document_json.h"

namespace kiv {

namespace {

std::u16string collapseWhitespace(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool inSpace = false;
    for (char16_t c : text) {
        if (isEcmaWhitespace(c)) {
            // A run of whitespace, line breaks included, becomes one space, so "a \n b" gives "a
            // b". A run at either end leaves one space, which the trim below removes.
            if (!inSpace) {
                out.push_back(u' ');
            }
            inSpace = true;
        } else {
            out.push_back(c);
            inSpace = false;
        }
    }
    return std::u16string(trimEcmaWhitespace(out));
}

std::u16string joinTexts(const json::Value* list) {
    std::u16string text;
    // A null list is accepted, so callers can pass a lookup result directly. Elements that are not
    // objects with a string "text" are skipped, and the rest are joined without a separator.
    if (list == nullptr || !list->isArray()) {
        return text;
    }
    for (const auto& element : list->asArray()) {
        const json::Value* piece = element.isObject() ? element.get(u"text") : nullptr;
        if (piece != nullptr && piece->isString()) {
            text += piece->asString();
        }
    }
    return text;
}

void walkBlocks(const json::Array& blocks, std::vector<std::u16string>& texts) {
    for (const auto& block : blocks) {
        if (!block.isObject()) {
            continue;
        }
        const json::Value* content = block.get(u"content");
        // "inlines" is read only when "content" is not an array; an empty "content" array still
        // takes precedence.
        std::u16string text = content != nullptr && content->isArray()
                                  ? joinTexts(content)
                                  : joinTexts(block.get(u"inlines"));
        text = collapseWhitespace(text);
        // Blocks without visible text add no line, but their children are still walked below.
        if (!text.empty()) {
            texts.push_back(std::move(text));
        }
        const json::Value* children = block.get(u"children");
        if (children != nullptr && children->isArray()) {
            walkBlocks(children->asArray(), texts);
        }
    }
}

// Tries the shapes in order: a string, a raw-text record, blocks inside "document", then blocks of
// its own. Other values that are not objects give empty text.
std::u16string rawText(const json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (!value.isObject()) {
        return {};
    }
    const json::Value* raw = value.get(u"__kiv_raw__");
    const json::Value* rawTextValue = value.get(u"text");
    // The flag must be the boolean true and "text" a string; otherwise the object goes on to the
    // checks below.
    if (raw != nullptr && raw->isBool() && raw->asBool() && rawTextValue != nullptr &&
        rawTextValue->isString()) {
        return rawTextValue->asString();
    }
    const json::Array* blocks = nullptr;
    const json::Value* document = value.get(u"document");
    if (document != nullptr && document->isObject()) {
        const json::Value* inner = document->get(u"blocks");
        if (inner != nullptr && inner->isArray()) {
            blocks = &inner->asArray();
        }
    }
    // Blocks inside "document" win over the object's own, even when that inner list is empty.
    if (blocks == nullptr) {
        const json::Value* own = value.get(u"blocks");
        if (own != nullptr && own->isArray()) {
            blocks = &own->asArray();
        }
    }
    if (blocks == nullptr) {
        // An object with no list of blocks is returned as its JSON text.
        return json::stringifyUtf16(value, 0);
    }
    std::vector<std::u16string> texts;
    walkBlocks(*blocks, texts);
    std::u16string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined.push_back(u'\n');
        }
        joined += texts[i];
    }
    return joined;
}

}  // namespace

std::u16string extractDocumentText(const json::Value& input, const ExtractTextOptions& options) {
    std::u16string text(trimEcmaWhitespace(rawText(input)));
    if (options.normalizeWhitespace) {
        text = collapseWhitespace(text);
    }
    // The limit applies after trimming and collapsing, so removed whitespace does not use it up.
    // The size test matters because resize would pad a shorter text with null characters.
    if (options.limit && text.size() > *options.limit) {
        text.resize(*options.limit);
    }
    return text;
}

std::u16string extractDocumentText(std::u16string_view input, const ExtractTextOptions& options) {
    json::Value value;
    try {
        value = json::parse(input);
    } catch (const std::exception&) {
        // Input that does not parse is wrapped as a JSON string, which rawText returns unchanged.
        value = json::Value(input);
    }
    return extractDocumentText(value, options);
}

std::u16string extractDocumentText(const Document& doc, const ExtractTextOptions& options) {
    return extractDocumentText(documentToJson(doc), options);
}

}  // namespace kiv
