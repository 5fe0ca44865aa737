#include "server/http/json_io.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "model/text/utf.h"

namespace kiv::server {

namespace {

// The JSON reader words its errors in English ("Unexpected token } in JSON at position 7"); the
// user reads the Russian description of the same fault, position included.
std::string describeParseError(const json::ParseError& e) {
    const std::string what = e.what();
    const std::string at = " в позиции " + std::to_string(e.position());
    const auto startsWith = [&what](std::string_view prefix) { return what.rfind(prefix, 0) == 0; };
    if (startsWith("Unexpected end")) return "данные обрываются" + at;
    if (startsWith("Unexpected string")) return "неожиданная строка" + at;
    if (startsWith("Unexpected number")) return "неожиданное число" + at;
    if (startsWith("Maximum nesting depth")) {
        return "вложенность глубже " + std::to_string(kMaxJsonDepth) + " уровней" + at;
    }
    static constexpr std::string_view kToken = "Unexpected token ";
    const auto tail = what.rfind(" in JSON at position ");
    if (startsWith(kToken) && tail != std::string::npos && tail > kToken.size()) {
        return "неожиданный символ «" + what.substr(kToken.size(), tail - kToken.size()) + "»" + at;
    }
    return "ошибка" + at;
}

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

std::string utf8(std::u16string_view text) { return kiv::toUtf8(text); }
std::u16string utf16(std::string_view text) { return kiv::fromUtf8(text); }

void sendJson(httplib::Response& res, int status, const json::Value& value) {
    res.status = status;
    res.set_content(json::stringify(value), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message,
               const json::Value& details) {
    json::Object body;
    body.set(u"message", json::Value(utf16(message)));
    body.set(u"error", json::Value(utf16(code)));
    body.set(u"details", details);
    sendJson(res, status, json::Value(std::move(body)));
}

json::Value parseJsonBody(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    if (!type.empty() && type.find("json") == std::string::npos) {
        throw ApiError(415, "unsupported_media_type", "Тело запроса должно быть в формате JSON (application/json)");
    }
    if (req.body.empty()) throw ApiError::badRequest("Тело запроса пустое; ожидается JSON-объект");
    try {
        json::ParseOptions options;
        options.maxDepth = kMaxJsonDepth;
        return json::parse(req.body, options);
    } catch (const json::ParseError& e) {
        json::Object details;
        details.set(u"position", json::Value(static_cast<double>(e.position())));
        throw ApiError::badRequest("Некорректный JSON в теле запроса: " + describeParseError(e),
                                   json::Value(std::move(details)));
    }
}

json::Object parseJsonObjectBody(const httplib::Request& req) {
    json::Value body = parseJsonBody(req);
    if (!body.isObject()) throw ApiError::invalidField("body", "Тело запроса должно быть JSON-объектом");
    return std::move(body.asObject());
}

std::u16string requireString(const json::Object& object, std::u16string_view name, const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v) throw ApiError::invalidField(path, "Поле «" + path + "» обязательно");
    if (!v->isString()) throw ApiError::invalidField(path, "Поле «" + path + "» должно быть строкой");
    return v->asString();
}

std::optional<std::u16string> optionalString(const json::Object& object, std::u16string_view name,
                                             const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isString()) throw ApiError::invalidField(path, "Поле «" + path + "» должно быть строкой");
    return v->asString();
}

std::optional<double> optionalNumber(const json::Object& object, std::u16string_view name, const std::string& path) {
    const json::Value* v = object.find(name);
    if (!v || v->isNull()) return std::nullopt;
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
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        else value = value * 10 + (c - '0');
    }
    if (!ok || value < 1 || value > max) {
        throw ApiError::invalidField(name, "Параметр «" + name + "» должен быть целым числом от 1 до " +
                                               std::to_string(max));
    }
    return value;
}

void appendJsonString(std::string& out, std::string_view utf8) {
    static const char* hex = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 16);
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of bytes that need no escape
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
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
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return buf;
}

}  // namespace kiv::server
