/*
 * Turns `?` parameters into `$1`, `$2` and so on in one left-to-right pass, without parsing the
 * SQL. Each turn of the loop in numberedParameters copies a whole quoted or commented span, or
 * handles one `?`, one word or one other character. A flag carried from turn to turn records
 * whether the last token was an operand, and it decides if a `?` can be a value. A `?` that is not
 * clearly a parameter makes the whole call throw, so a caller gets a full rewrite or none.
 */
#include "server/db/sql_parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace kiv::server {

namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 identifier stays in one piece. The casts
// matter because isalnum is undefined for negative char values.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Keywords after which a value comes: a `?` there is a parameter. After any other word (a column,
// a table, a number) a `?` is an operator.
bool expectsValue(std::string_view word) {
    // The array size has to equal the number of entries: a larger size would add empty strings. A
    // keyword absent from the list makes a `?` after it throw, not turn into a wrong statement.
    static constexpr std::array<std::string_view, 36> kKeywords{
        "ALL",      "AND",      "ANY",       "ARRAY",  "AS",    "BETWEEN", "BY",     "CASE",
        "DISTINCT", "ELSE",     "ESCAPE",    "EXISTS", "FOR",   "FROM",    "HAVING", "ILIKE",
        "IN",       "INTERVAL", "IS",        "LIKE",   "LIMIT", "NOT",     "OFFSET", "ON",
        "OR",       "RETURN",   "RETURNING", "SELECT", "SET",   "SIMILAR", "SOME",   "THEN",
        "USING",    "VALUES",   "WHEN",      "WHERE"};
    // The list is upper case, so the word is raised first and `limit ?` works like `LIMIT ?`.
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(kKeywords.begin(), kKeywords.end(), upper) != kKeywords.end();
}

// `why` has to read on after "a `?`", as "inside a comment" does.
[[noreturn]] void refuse(std::string_view why, std::string_view sql) {
    throw std::logic_error(
        "a `?` " + std::string(why) +
        " cannot be rewritten to a PostgreSQL parameter in the statement: " + std::string(sql));
}

// The tag of a dollar quote starting at `at` ("$$" or "$tag$"), or npos-length 0 when there is
// none there (a `$` of a positional parameter "$1" or inside a word).
std::size_t dollarTagLength(std::string_view sql, std::size_t at) {
    // For "$tag$" the scan stops at index 4 and the length is 5; for "$$" it stops at once and the
    // length is 2.
    std::size_t end = at + 1;
    if (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) return 0;
    while (end < sql.size() && isWordChar(sql[end])) ++end;
    if (end < sql.size() && sql[end] == '$') return end - at + 1;
    return 0;
}

}  // namespace

std::string numberedParameters(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    // Numbers follow position, so the nth `?` takes the nth bound value.
    int next = 1;
    // What came last outside quotes and comments: whether a `?` there would follow an operand.
    bool afterOperand = false;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // A quoted or commented span [i, end), copied as it is once it is known to hold no `?`.
        std::size_t end = i;
        std::string_view what;
        bool operand = false;
        if (c == '\'') {
            // E'…' strings take backslash escapes; others double the quote ('') to hold one.
            const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i < 2 || !isWordChar(sql[i - 2]));
            end = i + 1;
            while (end < sql.size()) {
                if (escapes && sql[end] == '\\') {
                    // A backslash as the last character moves `end` one past the text; substr
                    // clamps the span and the outer loop still ends.
                    end += 2;
                } else if (sql[end] == '\'') {
                    // In 'it''s' the quote after "it" is followed by another, so both are skipped
                    // and the literal goes on to the final quote.
                    ++end;
                    if (end < sql.size() && sql[end] == '\'') {
                        ++end;
                    } else {
                        break;
                    }
                } else {
                    ++end;
                }
            }
            what = "inside a string literal";
            operand = true;
        } else if (c == '"') {
            end = sql.find('"', i + 1);
            while (end != std::string_view::npos && end + 1 < sql.size() && sql[end + 1] == '"')
                end = sql.find('"', end + 2);
            end = end == std::string_view::npos ? sql.size() : end + 1;
            what = "inside a quoted identifier";
            operand = true;
        } else if (c == '$' && (i == 0 || !isWordChar(sql[i - 1])) && dollarTagLength(sql, i)) {
            const std::size_t tagLength = dollarTagLength(sql, i);
            const std::string_view tag = sql.substr(i, tagLength);
            // Just the same tag closes the string, so $b$ inside $a$…$a$ is content. Without a
            // closing tag the span runs to the end.
            const std::size_t close = sql.find(tag, i + tagLength);
            end = close == std::string_view::npos ? sql.size() : close + tagLength;
            what = "inside a dollar-quoted string";
            operand = true;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            end = sql.find('\n', i);
            end = end == std::string_view::npos ? sql.size() : end + 1;
            what = "inside a comment";
            operand = afterOperand;  // a comment changes nothing around it
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            // PostgreSQL's block comments nest.
            int depth = 0;
            end = i;
            while (end < sql.size()) {
                if (sql.compare(end, 2, "/*") == 0) {
                    ++depth;
                    end += 2;
                } else if (sql.compare(end, 2, "*/") == 0) {
                    end += 2;
                    if (--depth == 0) break;
                } else {
                    ++end;
                }
            }
            what = "inside a comment";
            operand = afterOperand;
        }
        // `end` still equal to `i` means that no quote or comment starts here.
        if (end > i) {
            const std::string_view span = sql.substr(i, end - i);
            if (span.find('?') != std::string_view::npos) refuse(what, sql);
            out += span;
            afterOperand = operand;
            i = end;
            continue;
        }

        if (c == '?') {
            const char following = i + 1 < sql.size() ? sql[i + 1] : '\0';
            // `||` is concatenation, so `SELECT ?||'x'` becomes `SELECT $1||'x'`, while `?|` alone
            // is refused even where a value could stand.
            const bool jsonbOperator =
                afterOperand || following == '&' ||
                (following == '|' && (i + 2 >= sql.size() || sql[i + 2] != '|'));
            if (jsonbOperator) refuse("reading as a jsonb operator", sql);
            out += '$' + std::to_string(next++);
            // A parameter is an operand itself, so a second `?` right after it is refused.
            afterOperand = true;
            ++i;
        } else if (isWordChar(c) || c == '$') {
            std::size_t wordEnd = i + 1;
            while (wordEnd < sql.size() && (isWordChar(sql[wordEnd]) || sql[wordEnd] == '$'))
                ++wordEnd;
            const std::string_view word = sql.substr(i, wordEnd - i);
            out += word;
            // Numbers pass through here as words too, so `1 ?` reads as an operator.
            afterOperand = !expectsValue(word);
            i = wordEnd;
        } else {
            out += c;
            if (c == ')' || c == ']') {
                afterOperand = true;
            } else if (c == '.' && afterOperand) {
                // "table.column": the operand goes on
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                // Other punctuation ends the operand, while white space keeps the flag. In `a = ?`
                // the flag is true after `a` and false after `=`, so the `?` becomes `$1`.
                afterOperand = false;
            }
            ++i;
        }
    }
    return out;
}

}  // namespace kiv::server
