/*
 * Derives what is stored or searched alongside a note from its raw content: plain text, preview,
 * word count, entities and mood. Content is first tried as document JSON, either wrapped in an
 * envelope or bare; anything else is handled as plain paragraphs. Both routes collect top-level
 * block texts, from which the preview is built in one shared final step. Whitespace collapsing and
 * lower-casing for search are also offered on their own.
 */
#include "server/notes/note_content.h"

#include <unicode/ustring.h>

#include "model/document/counts.h"
#include "model/export/extract_text.h"
#include "model/format/document_json.h"

#include <vector>

namespace kiv::server {

namespace {

constexpr std::size_t kPreviewLength = 180;

struct BlockTexts {
    std::vector<std::u16string> topLevel;  // raw text of each top-level block
    std::vector<std::u16string> all;       // raw text of every block, children after parents
    int words = 0;
};

// Visits a block before its children. Segment texts are joined without a separator, but words are
// counted per segment and only for top-level blocks, so nested blocks add text and no words.
void walkBlock(const json::Value& block, bool topLevel, BlockTexts& out) {
    if (!block.isObject()) return;
    std::u16string text;
    if (const json::Value* content = block.get(u"content"); content && content->isArray()) {
        for (const json::Value& segment : content->asArray()) {
            const json::Value* t = segment.get(u"text");
            if (!t || !t->isString()) continue;
            text += t->asString();
            if (topLevel) out.words += static_cast<int>(kiv::countTextWords(t->asString()));
        }
    }
    if (topLevel) out.topLevel.push_back(text);
    out.all.push_back(std::move(text));
    if (const json::Value* children = block.get(u"children"); children && children->isArray()) {
        for (const json::Value& child : children->asArray()) walkBlock(child, false, out);
    }
}

// Plain-text content from before the document form: paragraphs split at blank lines.
std::vector<std::u16string> plainParagraphs(const std::u16string& content) {
    std::u16string text;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == u'\r' && i + 1 < content.size() && content[i + 1] == u'\n') continue;
        text.push_back(content[i]);
    }
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t pos = text.find(u"\n\n", start);
        std::size_t end = pos == std::u16string::npos ? text.size() : pos;
        std::u16string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            for (char16_t& c : piece) {
                if (c == u'\n') c = u' ';
            }
            pieces.push_back(std::move(piece));
        }
        if (pos == std::u16string::npos) break;
        // Skips the whole run of newlines, so three or more in a row still make one break.
        start = pos;
        while (start < text.size() && text[start] == u'\n') ++start;
    }
    return pieces;
}

}  // namespace

std::u16string collapseWhitespace(std::u16string_view text) {
    std::u16string out;
    bool pendingSpace = false;
    for (char16_t c : text) {
        if (kiv::isEcmaWhitespace(c)) {
            // A space is only owed here and is written when the next visible character arrives.
            // Leading and trailing whitespace therefore vanish: "  a \n b " gives "a b".
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out.push_back(u' ');
            pendingSpace = false;
            out.push_back(c);
        }
    }
    return out;
}

std::u16string searchFold(std::u16string_view text) {
    if (text.empty()) return {};
    // Lower-casing can lengthen text (U+0130 becomes two units), hence the spare room.
    std::u16string out(text.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not depend on the host's
    // language settings.
    int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), u'\0');
        // ICU does nothing when entered with a failed status, so it must be cleared before the
        // retry. The first call has returned the length needed; filling the buffer exactly gives a
        // warning, which U_FAILURE does not count.
        status = U_ZERO_ERROR;
        length = u_strToLower(out.data(), length, text.data(), static_cast<int32_t>(text.size()),
                              "", &status);
    }
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

NoteDerived deriveNoteContent(const std::u16string& content) {
    NoteDerived derived;
    BlockTexts texts;
    bool isDocument = false;
    try {
        json::ParseOptions options;
        // Nesting beyond this makes the parser throw, and the content is then treated as plain
        // text, as is any invalid JSON.
        options.maxDepth = 256;
        const json::Value value = json::parse(std::u16string_view(content), options);
        const json::Value* document = nullptr;
        if (const json::Value* format = value.get(u"format");
            format && format->isString() && format->asString() == u"kiv.document") {
            document = value.get(u"document");
            if (const json::Value* e = value.get(u"entities"); e && e->isArray())
                derived.entities = *e;
            if (const json::Value* m = value.get(u"mood"); m && m->isObject()) derived.mood = *m;
        } else if (value.get(u"id") && value.get(u"blocks") &&
                   value.get(u"crossBlockAnnotations")) {
            document = &value;
        }
        if (document) {
            isDocument = true;
            if (const json::Value* blocks = document->get(u"blocks"); blocks && blocks->isArray()) {
                for (const json::Value& block : blocks->asArray()) walkBlock(block, true, texts);
            }
            // The model's own count when the document is well-formed; the walk above counts the
            // same way for documents the model's reader refuses.
            try {
                // The assignment happens only if both calls succeed; when either throws, the count
                // from the walk stays in place.
                texts.words = static_cast<int>(kiv::countWords(kiv::documentFromJson(*document)));
            } catch (const std::exception&) {
            }
            derived.plainText = kiv::extractDocumentText(value);
        }
    } catch (const std::exception&) {
        isDocument = false;
    }
    if (!isDocument) {
        texts.words = 0;
        for (auto& piece : plainParagraphs(content)) {
            texts.words += static_cast<int>(kiv::countTextWords(piece));
            texts.topLevel.push_back(piece);
            texts.all.push_back(std::move(piece));
        }
        for (const auto& text : texts.all) {
            std::u16string line = collapseWhitespace(text);
            if (line.empty()) continue;
            if (!derived.plainText.empty()) derived.plainText.push_back(u'\n');
            derived.plainText += line;
        }
    }
    derived.wordCount = texts.words;

    std::u16string joined;
    for (const auto& text : texts.topLevel) {
        std::u16string line = collapseWhitespace(text);
        if (line.empty()) continue;
        if (!joined.empty()) joined.push_back(u' ');
        joined += line;
        // Enough text has been gathered, so later blocks need not be collapsed.
        if (joined.size() >= kPreviewLength) break;
    }
    if (joined.size() > kPreviewLength) joined.resize(kPreviewLength);
    // The cut can land just after a joining space: a 179-unit first line plus a second block is
    // cut to 180 units ending in a space, and this pass removes it.
    derived.preview = collapseWhitespace(joined);
    return derived;
}

}  // namespace kiv::server
