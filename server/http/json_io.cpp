/*
 * Turns HTTP request bodies into checked JSON values and builds JSON answers and error bodies. A
 * body passes through parseJsonBody in a fixed order: media type, emptiness, UTF-8, the JSON
 * reader, then a second walk that needs text the reader has already accepted. The object form adds
 * a type check, after which the field readers can pull single members out. Faults in a request
 * leave as ApiError exceptions with a status, a code and, for most faults, details naming a
 * position or a field. Nothing mutable is shared between calls: the state of a walk belongs to one
 * BodyChecker.
 */
#include "server/http/json_io.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#include "model/text/utf.h"

namespace kiv::server {

namespace {

// The JSON reader words its errors in English ("Unexpected token } in JSON at position 7"); the
// user reads the Russian description of the same fault, position included.
std::string describeParseError(const json::ParseError& e) {
    const std::string what = e.what();
    const std::string at = " в позиции " + std::to_string(e.position());
    // Searching backwards from offset 0 can only match at offset 0, so this is a prefix test that
    // does not scan the rest of the message.
    const auto startsWith = [&what](std::string_view prefix) { return what.rfind(prefix, 0) == 0; };
    if (startsWith("Unexpected end")) return "данные обрываются" + at;
    if (startsWith("Unexpected string")) return "неожиданная строка" + at;
    if (startsWith("Unexpected number")) return "неожиданное число" + at;
    if (startsWith("Maximum nesting depth")) {
        return "вложенность глубже " + std::to_string(kMaxJsonDepth) + " уровней" + at;
    }
    static constexpr std::string_view kToken = "Unexpected token ";
    // The offending token is what lies between the two fixed phrases. For "Unexpected token } in
    // JSON at position 7" the prefix is 17 characters long and tail is 18, so substr(17, 1) yields
    // "}". The last occurrence is taken, and an empty token falls through to the general wording.
    const auto tail = what.rfind(" in JSON at position ");
    if (startsWith(kToken) && tail != std::string::npos && tail > kToken.size()) {
        return "неожиданный символ «" + what.substr(kToken.size(), tail - kToken.size()) + "»" + at;
    }
    return "ошибка" + at;
}

// A second walk over a body that json::parse accepted, for what the reader lets pass silently: a
// key repeated in one object (the reader keeps the last) and a \u escape of half a surrogate pair
// (stored as U+FFFD). Throws ApiError 400 naming the position. The text is known to be valid
// JSON and well-formed UTF-8, and its nesting bounded, so the walk trusts its grammar. O(n).
//
// It also finds U+0000 in any text (a member or a key): PostgreSQL cannot store it in a text
// column and C strings would end at it, so every database would keep something else than was sent.
// That answers 422 naming the member, once the body is known to be well-formed (a 400 first).
class BodyChecker {
public:
    explicit BodyChecker(std::string_view text) : m_text(text) {}
    void run() {
        value();
        // m_nulAt being set is separate from its content: an empty path means the body itself is a
        // string with U+0000, or a key of the top object holds it. Both are reported as "body".
        if (m_nulAt) {
            const std::string field = m_nulAt->empty() ? "body" : *m_nulAt;
            throw ApiError::invalidField(
                field, "Поле «" + field + "» содержит недопустимый символ U+0000");
        }
    }

private:
    void blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    // Reads one value at m_at and leaves m_at just past it. object() and array() call back into
    // this method, so recursion goes as deep as the nesting, which the reader has already limited.
    void value() {
        blanks();
        if (m_at >= m_text.size()) return;
        switch (m_text[m_at]) {
            case '{':
                object();
                break;
            case '[':
                array();
                break;
            case '"':
                noteNul(string(), m_path);
                break;
            default:
                // Numbers, true, false and null need no check of their own, so they are skipped up
                // to the next delimiter or the end of the text.
                while (m_at < m_text.size() && std::string_view(",]} \t\r\n").find(m_text[m_at]) ==
                                                   std::string_view::npos) {
                    ++m_at;
                }
        }
    }

    void object() {
        ++m_at;
        std::set<std::u16string> keys;
        blanks();
        if (m_text[m_at] == '}') {
            ++m_at;
            return;
        }
        const std::size_t parentLength = m_path.size();
        for (;;) {
            blanks();
            const std::size_t keyAt = m_at;
            std::u16string key = string();
            // Cuts off the previous sibling first; otherwise "b" following "a" would be reported
            // as "a.b". It also has to precede noteNul, which needs the path of the enclosing
            // object.
            m_path.resize(parentLength);
            noteNul(key, m_path);  // a key holding it names its object
            if (parentLength > 0) m_path += '.';
            m_path += utf8(key);
            if (!keys.insert(key).second) {
                json::Object details;
                details.set(u"position", json::Value(static_cast<double>(keyAt)));
                throw ApiError::badRequest("Некорректный JSON в теле запроса: ключ «" + utf8(key) +
                                               "» повторяется в позиции " + std::to_string(keyAt),
                                           json::Value(std::move(details)));
            }
            blanks();
            ++m_at;  // ':'
            value();
            blanks();
            // In accepted JSON this character is either a comma or the closing brace. The
            // increment consumes it in both cases, so a comma leads straight to the next key.
            if (m_text[m_at++] == '}') {
                m_path.resize(parentLength);
                return;
            }
        }
    }

    void array() {
        ++m_at;
        blanks();
        if (m_text[m_at] == ']') {
            ++m_at;
            return;
        }
        const std::size_t parentLength = m_path.size();
        for (std::size_t index = 0;; ++index) {
            m_path.resize(parentLength);
            m_path += "[" + std::to_string(index) + "]";
            value();
            blanks();
            if (m_text[m_at++] == ']') {
                m_path.resize(parentLength);
                return;
            }
        }
    }

    // Keeps the first member that holds U+0000 (its path, "a.b[2].c").
    void noteNul(std::u16string_view text, const std::string& path) {
        // The search is for a single character; passed as a u"\0" literal it would be taken as an
        // empty string and match everywhere.
        if (!m_nulAt && text.find(u'\0') != std::u16string_view::npos) m_nulAt = path;
    }

    char16_t hexUnit() {
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            // Setting bit 0x20 folds upper case into lower, so 'D' and 'd' both give 13. Digits
            // must be told apart first; they sort below the letters. The reader has already
            // ensured that these are four hex digits.
            unit = static_cast<char16_t>(unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
        }
        return unit;
    }

    [[noreturn]] void loneSurrogate(std::size_t at) const {
        json::Object details;
        details.set(u"position", json::Value(static_cast<double>(at)));
        throw ApiError::badRequest(
            "Некорректный JSON в теле запроса: половина суррогатной пары без пары в позиции " +
                std::to_string(at),
            json::Value(std::move(details)));
    }

    std::u16string string() {
        ++m_at;  // opening quote
        std::u16string out;
        for (;;) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return out;
            }
            if (c != '\\') {
                const char* p = m_text.data() + m_at;
                // decodeUtf8 moves p past the sequence it reads, and m_at is then recomputed from
                // p, so a multi-byte character advances by its whole length.
                appendUtf16(out, decodeUtf8(p, m_text.data() + m_text.size()));
                m_at = static_cast<std::size_t>(p - m_text.data());
                continue;
            }
            // Remembered so that an error points at the backslash of the first half, even after
            // the second escape has been read.
            const std::size_t escapeAt = m_at;
            const char kind = m_text[m_at + 1];
            m_at += 2;
            if (kind != 'u') {
                out.push_back(static_cast<char16_t>(kind == 'n'   ? '\n'
                                                    : kind == 't' ? '\t'
                                                    : kind == 'r' ? '\r'
                                                    : kind == 'b' ? '\b'
                                                    : kind == 'f' ? '\f'
                                                                  : kind));
                continue;
            }
            const char16_t unit = hexUnit();
            if (unit >= 0xDC00 && unit <= 0xDFFF) loneSurrogate(escapeAt);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Near the end of the text substr returns fewer characters, which simply compare
                // unequal.
                if (m_text.substr(m_at, 2) != "\\u") loneSurrogate(escapeAt);
                m_at += 2;
                const char16_t low = hexUnit();
                if (low < 0xDC00 || low > 0xDFFF) loneSurrogate(escapeAt);
                out.push_back(unit);
                out.push_back(low);
                continue;
            }
            out.push_back(unit);
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_path;                  // the member being read, "" at the top
    std::optional<std::string> m_nulAt;  // the first member holding U+0000
};

}  // namespace

json::Value wrapInObject(std::u16string_view key, json::Value value) {
    json::Object o;
    o.set(std::u16string(key), std::move(value));
    return json::Value(std::move(o));
}

ApiError ApiError::invalidField(const std::string& field, const std::string& message) {
    json::Object details;
    details.set(u"field", json::Value(utf16(field)));
    return {422, "validation_failed", message, json::Value(std::move(details))};
}

// The lead byte fixes how many continuation bytes follow and, for some leads, narrows the range of
// the first of them. C0 and C1 could only start overlong forms and F5 to FF would exceed U+10FFFF,
// so they are refused as leads.
std::size_t validUtf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lowest = 0xA0;   // overlong
        if (b0 == 0xED) highest = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lowest = 0x90;   // overlong
        if (b0 == 0xF4) highest = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The sequence needs need + 1 bytes; checking this first keeps the loop inside the text.
    if (text.size() <= need) return 0;
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < lowest || b > highest) return 0;
        // Only the second byte has a narrowed range. ED A0 80 (U+D800) fails there because A0 is
        // above 9F, whereas ED 9F BF (U+D7FF) passes because BF is compared with the full range.
        lowest = 0x80;
        highest = 0xBF;
    }
    return need + 1;
}

std::optional<std::size_t> invalidUtf8At(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = validUtf8SequenceLength(text.substr(i));
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

// Recurses through arrays and objects and stops at the first hit. It works on an already parsed
// value, so unlike BodyChecker it can say whether there is a U+0000 but not where.
bool holdsNul(const json::Value& value) {
    if (value.isString()) return value.asString().find(u'\0') != std::u16string::npos;
    if (value.isArray()) {
        for (const json::Value& item : value.asArray())
            if (holdsNul(item)) return true;
    }
    if (value.isObject()) {
        for (const auto& [key, member] : value.asObject())
            if (key.find(u'\0') != std::u16string::npos || holdsNul(member)) return true;
    }
    return false;
}

std::string utf8(std::u16string_view text) {
    return kiv::toUtf8(text);
}
std::u16string utf16(std::string_view text) {
    return kiv::fromUtf8(text);
}

void sendJson(httplib::Response& res, int status, const json::Value& value) {
    res.status = status;
    res.set_content(json::stringify(value), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message, const json::Value& details) {
    json::Object body;
    body.set(u"message", json::Value(utf16(message)));
    body.set(u"error", json::Value(utf16(code)));
    body.set(u"details", details);
    sendJson(res, status, json::Value(std::move(body)));
}

json::Value parseJsonBody(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    // A missing Content-Type is accepted. The substring test also admits types with parameters or
    // a suffix, such as "application/problem+json".
    if (!type.empty() && type.find("json") == std::string::npos) {
        throw ApiError(415, "unsupported_media_type",
                       "Тело запроса должно быть в формате JSON (application/json)");
    }
    if (req.body.empty()) throw ApiError::badRequest("Тело запроса пустое; ожидается JSON-объект");
    // The reader would turn bytes that are not UTF-8 into U+FFFD: the stored text would silently
    // differ from the one sent.
    if (const auto at = invalidUtf8At(req.body)) {
        json::Object details;
        details.set(u"position", json::Value(static_cast<double>(*at)));
        throw ApiError(
            400, "invalid_utf8",
            "Тело запроса содержит байты, которые не являются текстом в UTF-8 (позиция " +
                std::to_string(*at) + ")",
            json::Value(std::move(details)));
    }
    json::Value value;
    try {
        json::ParseOptions options;
        options.maxDepth = kMaxJsonDepth;
        value = json::parse(req.body, options);
    } catch (const json::ParseError& e) {
        json::Object details;
        details.set(u"position", json::Value(static_cast<double>(e.position())));
        throw ApiError::badRequest("Некорректный JSON в теле запроса: " + describeParseError(e),
                                   json::Value(std::move(details)));
    }
    // Has to come after a successful parse: object() and string() index the text without bounds
    // checks and rely on its closing quotes and brackets being there.
    BodyChecker(req.body).run();
    return value;
}

json::Object parseJsonObjectBody(const httplib::Request& req) {
    json::Value body = parseJsonBody(req);
    if (!body.isObject())
        throw ApiError::invalidField("body", "Тело запроса должно быть JSON-объектом");
    return std::move(body.asObject());
}

// `name` is the key looked up in this object, `path` the full name shown to the client. An
// explicit null is refused as a non-string here, while the optional readers treat it as absent; an
// empty string passes.
std::u16string requireString(const json::Object& object, std::u16string_view name,
                             const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v) throw ApiError::invalidField(path, "Поле «" + path + "» обязательно");
    if (!v->isString())
        throw ApiError::invalidField(path, "Поле «" + path + "» должно быть строкой");
    return v->asString();
}

std::optional<std::u16string> optionalString(const json::Object& object, std::u16string_view name,
                                             const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isString())
        throw ApiError::invalidField(path, "Поле «" + path + "» должно быть строкой");
    return v->asString();
}

std::optional<double> optionalNumber(const json::Object& object, std::u16string_view name,
                                     const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v || v->isNull()) return std::nullopt;
    // Infinity and NaN count as numbers by type but are refused, so callers receive a finite value
    // or nullopt.
    if (!v->isNumber() || !std::isfinite(v->asNumber())) {
        throw ApiError::invalidField(path, "Поле «" + path + "» должно быть числом");
    }
    return v->asNumber();
}

int queryLimit(const httplib::Request& req, const std::string& name, int fallback, int max) {
    if (!req.has_param(name.c_str())) return fallback;
    const std::string text = req.get_param_value(name.c_str());
    int value = 0;
    bool ok = !text.empty() && text.size() <= 6;
    // Only plain digits pass: "+5", "-1" and "1.5" are refused, "007" reads as 7, and a parameter
    // present but empty is an error rather than the fallback.
    for (char c : text) {
        if (c < '0' || c > '9')
            ok = false;
        else
            value = value * 10 + (c - '0');
    }
    if (!ok || value < 1 || value > max) {
        throw ApiError::invalidField(
            name,
            "Параметр «" + name + "» должен быть целым числом от 1 до " + std::to_string(max));
    }
    return value;
}

void appendJsonString(std::string& out, std::string_view utf8) {
    static const char* hex = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 16);
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of bytes that need no escape
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The unsigned value matters: where char is signed, bytes of multi-byte characters would
        // be negative, compare below 0x20 and be escaped one by one.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the clean bytes before the escape in one append. For a"b the quote at i = 1
        // writes "a" and sets run to 2; the append after the loop writes "b".
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out.push_back('"');
}

std::string isoTime(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    std::int64_t millis = ms % 1000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For ms = -1
    // this turns 0 s and -1 ms into -1 s and 999 ms, giving 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    return buf;
}

}  // namespace kiv::server
