/*
 * Renders a document as Markdown, HTML, plain text or JSON, chosen by name at a single entry
 * point. The first three share one loop that joins the renderings of the top-level blocks. For
 * Markdown and HTML the block renderer branches on the block type and hands the segments to an
 * inline renderer, which applies the marks. Block attributes are JSON values of any kind, so small
 * readers first turn them into a number, a flag or a text, with a fallback for missing or
 * unsuitable values.
 */
#include "model/export/exporter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "model/document/catalogs.h"
#include "model/document/counts.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/text/utf.h"

namespace kiv {

namespace {

// An attribute read as a number the way the export reads it: numbers as they are, numeric
// strings by their value, everything else NaN.
double numberOf(const json::Value* value) {
    if (value == nullptr) {
        return NAN;
    }
    if (value->isNumber()) {
        return value->asNumber();
    }
    // Booleans count as numbers too, true as 1 and false as 0.
    if (value->isBool()) {
        return value->asBool() ? 1 : 0;
    }
    if (!value->isString()) {
        return NAN;
    }
    const std::u16string_view trimmed = trimEcmaWhitespace(value->asString());
    // A blank string reads as 0, not NaN, as in the ECMAScript conversion. For a heading level
    // both end up as 1.
    if (trimmed.empty()) {
        return 0;
    }
    const std::string text = toUtf8(trimmed);
    if (text.find_first_of("nN") != std::string::npos &&
        text.find("Infinity") == std::string::npos) {
        return NAN;  // strtod knows "nan" and "inf", the ECMAScript conversion does not
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The whole trimmed text has to be consumed, so " 3 " gives 3 but "3px" gives NaN.
    return end == text.c_str() + text.size() ? parsed : NAN;
}

int indentOf(const Block& block) {
    const double indent = numberOf(block.attrs.find(u"indent"));
    // NaN has to be caught before the conversion to int below, which is undefined for it.
    if (std::isnan(indent) || indent <= 0) {
        return 0;
    }
    // The cap is applied while the value is still a double, so a huge or infinite indent becomes
    // 64 rather than overflowing int. An indent of 2.9 becomes 2.
    return static_cast<int>(std::min(indent, 64.0));  // whole part; deep indents are capped
}

// Follows ECMAScript truthiness: null, false, 0, NaN and an empty string are unchecked. Any other
// string is checked, even "false", and so are arrays and objects.
bool isChecked(const Block& block) {
    const json::Value* checked = block.attrs.find(u"checked");
    if (checked == nullptr || checked->isNull()) {
        return false;
    }
    if (checked->isBool()) {
        return checked->asBool();
    }
    if (checked->isNumber()) {
        return checked->asNumber() != 0 && !std::isnan(checked->asNumber());
    }
    if (checked->isString()) {
        return !checked->asString().empty();
    }
    return true;
}

// Missing values, null, arrays and objects all give empty text, so a link without an address is
// still written, with an empty href.
std::u16string attrText(const json::Value* value) {
    if (value == nullptr || value->isNull()) {
        return {};
    }
    if (value->isString()) {
        return value->asString();
    }
    if (value->isNumber()) {
        return u16(json::numberToString(value->asNumber()));
    }
    if (value->isBool()) {
        return value->asBool() ? u"true" : u"false";
    }
    return {};
}

const json::Value* markAttr(const Mark& mark, std::u16string_view key) {
    // Gives nullptr when the mark has no attributes at all, which attrText accepts.
    return mark.attrs ? mark.attrs->get(key) : nullptr;
}

// Looks at each input unit once, so the ampersands it writes are not escaped again. The double
// quote is included because the result is also placed inside double-quoted attributes.
std::u16string escapeHtml(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::u16string markdownToken(std::string_view type) {
    if (type == "bold") return u"**";
    if (type == "italic") return u"_";
    if (type == "code") return u"`";
    if (type == "strikethrough") return u"~~";
    // Marks without a token here, such as underline and link, add nothing, and their text is
    // written bare.
    return {};
}

std::u16string markdownInline(const Block& block) {
    std::u16string out;
    for (const auto& segment : block.content) {
        // Without this, an empty bold segment would leave a stray "****" in the output.
        if (segment.text.empty()) {
            continue;
        }
        for (const auto& mark : segment.marks) {
            out += markdownToken(mark.type);
        }
        out += segment.text;
        // Tokens close in the reverse of the order they opened, so bold then italic on "a" gives
        // "**_a_**".
        for (auto it = segment.marks.rbegin(); it != segment.marks.rend(); ++it) {
            out += markdownToken(it->type);
        }
    }
    return out;
}

std::u16string htmlInline(const Block& block) {
    std::u16string out;
    for (const auto& segment : block.content) {
        // Escaping comes before wrapping; done later, it would escape the tags as well.
        std::u16string html = escapeHtml(segment.text);
        // Each mark wraps what is there already, so the first mark ends up innermost: bold then
        // italic gives em around strong. In Markdown the first mark is outermost.
        for (const auto& mark : segment.marks) {
            if (mark.type == "bold") {
                html = u"<strong>" + html + u"</strong>";
            } else if (mark.type == "italic") {
                html = u"<em>" + html + u"</em>";
            } else if (mark.type == "code") {
                html = u"<code>" + html + u"</code>";
            } else if (mark.type == "underline") {
                html = u"<u>" + html + u"</u>";
            } else if (mark.type == "strikethrough") {
                html = u"<del>" + html + u"</del>";
            } else if (mark.type == "link") {
                html = u"<a href=\"" + escapeHtml(attrText(markAttr(mark, u"href"))) + u"\">" +
                       html + u"</a>";
            }
        }
        out += html;
    }
    return out;
}

std::u16string upper(std::u16string text) {
    for (auto& c : text) {
        // Only ASCII letters change; other characters pass through as they are.
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return text;
}

std::u16string blockMarkdown(const Block& block) {
    const std::string& type = block.type;
    if (type == "heading") {
        return std::u16string(static_cast<std::size_t>(headingLevel(block)), u'#') + u" " +
               markdownInline(block);
    }
    if (type == "code") {
        return u"```\n" + markdownInline(block) + u"\n```";
    }
    if (type == "blockquote") {
        return u"> " + markdownInline(block);
    }
    if (type == "list-item") {
        std::u16string prefix;
        for (int i = 0; i < indentOf(block); ++i) {
            // Two spaces for each indent level, so indent 2 puts four spaces before the marker.
            prefix += u"  ";
        }
        const json::Value* listType = block.attrs.find(u"listType");
        const bool ordered =
            listType != nullptr && listType->isString() && listType->asString() == u"ordered";
        // Ordered items are all written as "1."; Markdown renderers number the list themselves.
        return prefix + (ordered ? u"1." : u"-") + u" " + markdownInline(block);
    }
    if (type == "todo-item") {
        return (isChecked(block) ? u"- [x] " : u"- [ ] ") + markdownInline(block);
    }
    if (type == "horizontal-rule") {
        return u"---";
    }
    if (type == "callout") {
        return u"> **" + upper(normalizeCalloutVariant(block.attrs.find(u"variant"))) + u":** " +
               markdownInline(block);
    }
    // Paragraphs and types with no branch above are written as their inline text alone.
    return markdownInline(block);
}

std::u16string blockHtml(const Block& block) {
    const std::string& type = block.type;
    if (type == "heading") {
        const std::u16string n = u16(std::to_string(headingLevel(block)));
        return u"<h" + n + u">" + htmlInline(block) + u"</h" + n + u">";
    }
    if (type == "code") {
        return u"<pre><code>" + htmlInline(block) + u"</code></pre>";
    }
    if (type == "blockquote") {
        return u"<blockquote>" + htmlInline(block) + u"</blockquote>";
    }
    if (type == "list-item") {
        return u"<li>" + htmlInline(block) + u"</li>";
    }
    if (type == "todo-item") {
        // The explicit string is needed because two character literals cannot be joined with +.
        return std::u16string(u"<div class=\"todo-item\"><input type=\"checkbox\"") +
               (isChecked(block) ? u" checked" : u"") + u" disabled />" + htmlInline(block) +
               u"</div>";
    }
    if (type == "horizontal-rule") {
        return u"<hr />";
    }
    if (type == "callout") {
        return u"<div class=\"callout callout-" +
               normalizeCalloutVariant(block.attrs.find(u"variant")) + u"\">" + htmlInline(block) +
               u"</div>";
    }
    if (type == "image") {
        return u"<img src=\"" + escapeHtml(attrText(block.attrs.find(u"src"))) + u"\" alt=\"" +
               escapeHtml(attrText(block.attrs.find(u"alt"))) + u"\" />";
    }
    // Types with no branch above are rendered as paragraphs.
    return u"<p>" + htmlInline(block) + u"</p>";
}

template <class Render>
std::u16string joinBlocks(const Document& doc, std::u16string_view separator, Render render) {
    std::u16string out;
    bool first = true;
    for (const Block& block : doc.blocks) {
        // A flag is used rather than a test for empty output, because the first block may render
        // to nothing and still needs a separator after it: an empty block followed by "a" gives
        // the separator and then "a".
        if (!first) {
            out += separator;
        }
        first = false;
        out += render(block);
    }
    return out;
}

}  // namespace

int headingLevel(const Block& block) {
    const double level = numberOf(block.attrs.find(u"level"));
    if (std::isnan(level) || level == 0) {
        return 1;
    }
    // Truncated and clamped as a double, so the int conversion is always in range: 2.7 gives 2, 9
    // gives 6, and 0.5 or -3 gives 1.
    return static_cast<int>(std::clamp(std::trunc(level), 1.0, 6.0));
}

std::u16string toMarkdown(const Document& doc) {
    // The blank line between blocks matters in Markdown, where paragraphs separated by a single
    // line break would merge into one.
    return joinBlocks(doc, u"\n\n", blockMarkdown);
}

std::u16string toHtml(const Document& doc) {
    return joinBlocks(doc, u"\n", blockHtml);
}

std::u16string toPlaintext(const Document& doc) {
    // Plain text takes the segments alone, so marks, list markers and heading signs do not appear.
    return joinBlocks(doc, u"\n", [](const Block& block) { return blockText(block); });
}

std::u16string toJson(const Document& doc) {
    return json::stringifyUtf16(documentToJson(doc), 2);
}

std::optional<std::u16string> exportAs(std::string_view format, const Document& doc) {
    // Names must match exactly, including case. An unknown name gives no value, which a caller can
    // tell apart from an export that is empty.
    if (format == "markdown") return toMarkdown(doc);
    if (format == "html") return toHtml(doc);
    if (format == "plaintext") return toPlaintext(doc);
    if (format == "json") return toJson(doc);
    return std::nullopt;
}

}  // namespace kiv
