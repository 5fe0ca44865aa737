/*
 * Implements the validate, export, text, stats and welcome subcommands of kiv-doc, each as a
 * function over its arguments and the given streams. Those that need a FILE pass their arguments
 * through parse, stop with a usage error if it reports one, then read the input and write a
 * result. Arguments are checked in full before any input is read. A return of 0 means success;
 * unreadable input gives 1.
 */
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "model/model.h"

namespace kiv::doc {

namespace {

// Splits the arguments into options (with their values) and one FILE.
struct Parsed {
    // In the order given, with repeats kept; flags have an empty value.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> files;
    // Empty on success. When set, the other fields may be only partly filled, so callers check it
    // first.
    std::string error;
};

// Accepts both "--name=value" and "--name value". The names in `withValue` and `flags` include
// their leading dashes.
Parsed parse(std::span<const std::string> args, std::span<const std::string_view> withValue,
             std::span<const std::string_view> flags) {
    Parsed parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or "--", or a single-dash word such as "-x", is not an option here and counts
        // as a file.
        if (arg.size() > 2 && arg.starts_with("--")) {
            const auto eq = arg.find('=');
            // Cuts at the first '=', so a value may contain more of them. Without one, eq is npos
            // and the whole argument is the name.
            const std::string name = arg.substr(0, eq);
            const bool takesValue =
                std::find(withValue.begin(), withValue.end(), name) != withValue.end();
            const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
            if (takesValue) {
                if (eq != std::string::npos) {
                    parsed.options.emplace_back(name, arg.substr(eq + 1));
                } else if (i + 1 < args.size()) {
                    // Takes the next argument whatever it looks like, even one starting with "--",
                    // and steps past it so that it isn't counted as a file.
                    parsed.options.emplace_back(name, args[++i]);
                } else {
                    parsed.error = "option " + name + " needs a value";
                    return parsed;
                }
            } else if (isFlag && eq == std::string::npos) {
                parsed.options.emplace_back(name, "");
            } else {
                // A flag given a value, such as "--normalize-whitespace=1", also ends up here.
                parsed.error = "unknown option " + arg;
                return parsed;
            }
        } else {
            parsed.files.push_back(arg);
        }
    }
    if (parsed.files.size() != 1) {
        parsed.error = parsed.files.empty() ? "missing FILE" : "expected one FILE";
    }
    return parsed;
}

// The last occurrence wins: "--limit 5 --limit 9" yields "9". Null means the option was not given,
// while a given flag yields an empty string. The pointer is into `parsed` and lives no longer than
// it.
const std::string* option(const Parsed& parsed, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : parsed.options) {
        if (key == name) {
            found = &value;
        }
    }
    return found;
}

}  // namespace

int runValidate(std::span<const std::string> args, std::istream& in, std::ostream& /*out*/,
                std::ostream& err) {
    const Parsed parsed = parse(args, {}, {});
    if (!parsed.error.empty()) {
        return usageError(err, "validate", parsed.error);
    }
    const auto doc = readDocument(parsed.files[0], in, err);
    if (!doc) {
        return 1;
    }
    // Problems go to the error stream, one per line; a document with any of them makes the command
    // return 1.
    const auto problems = defaultSchemaWithPlugins().validateDocument(*doc);
    for (const auto& problem : problems) {
        err << "kiv-doc: " << displayName(parsed.files[0]) << ": " << problem << "\n";
    }
    return problems.empty() ? 0 : 1;
}

int runExport(std::span<const std::string> args, std::istream& in, std::ostream& out,
              std::ostream& err) {
    static constexpr std::string_view withValue[] = {"--format"};
    const Parsed parsed = parse(args, withValue, {});
    if (!parsed.error.empty()) {
        return usageError(err, "export", parsed.error);
    }
    const std::string* format = option(parsed, "--format");
    if (format == nullptr) {
        return usageError(err, "export", "missing --format");
    }
    // This list guards the export below, where the result of exportAs is dereferenced without a
    // test. A format added here must also be one that exportAs can produce.
    if (*format != "markdown" && *format != "html" && *format != "plaintext" && *format != "json") {
        return usageError(err, "export", "unknown format \"" + *format + "\"");
    }
    const auto doc = readDocument(parsed.files[0], in, err);
    if (!doc) {
        return 1;
    }
    // The JSON form goes out as the writer made it, so lone surrogates stay escaped.
    out << (*format == "json" ? serializeDocument(*doc) : toUtf8(*exportAs(*format, *doc)));
    return 0;
}

int runText(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err) {
    static constexpr std::string_view withValue[] = {"--limit"};
    static constexpr std::string_view flags[] = {"--normalize-whitespace"};
    const Parsed parsed = parse(args, withValue, flags);
    if (!parsed.error.empty()) {
        return usageError(err, "text", parsed.error);
    }
    ExtractTextOptions options;
    if (const std::string* limit = option(parsed, "--limit")) {
        char* end = nullptr;
        // strtoull sets errno on overflow but doesn't clear it on success, so an older value would
        // look like a failure.
        errno = 0;
        const unsigned long long n = std::strtoull(limit->c_str(), &end, 10);
        // Each test catches a different case: an empty value leaves `end` on the terminator, "12x"
        // stops at the x, and a number too large sets errno. strtoull would accept "-5" and wrap
        // it to a huge value, so a minus in first place is refused.
        if (limit->empty() || *end != '\0' || errno != 0 || (*limit)[0] == '-') {
            return usageError(err, "text", "--limit needs a whole number, not \"" + *limit + "\"");
        }
        options.limit = static_cast<std::size_t>(n);
    }
    options.normalizeWhitespace = option(parsed, "--normalize-whitespace") != nullptr;
    // Reads the raw bytes instead of a parsed document, as the extraction below takes the text
    // itself.
    const auto bytes = readInput(parsed.files[0], in, err);
    if (!bytes) {
        return 1;
    }
    out << toUtf8(extractDocumentText(std::u16string_view(fromUtf8(*bytes)), options));
    return 0;
}

int runStats(std::span<const std::string> args, std::istream& in, std::ostream& out,
             std::ostream& err) {
    const Parsed parsed = parse(args, {}, {});
    if (!parsed.error.empty()) {
        return usageError(err, "stats", parsed.error);
    }
    const auto doc = readDocument(parsed.files[0], in, err);
    if (!doc) {
        return 1;
    }
    const DocumentStats stats = computeDocumentStats(*doc);
    // The highlight count comes from its own pass over the document, not from
    // computeDocumentStats.
    const json::Object object{
        {u"words", stats.words},
        {u"chars", stats.chars},
        {u"charsNoSpaces", stats.charsNoSpaces},
        {u"blocks", stats.blocks},
        {u"readingTimeMinutes", stats.readingTimeMinutes},
        {u"highlights", countHighlights(*doc)},
    };
    out << json::stringify(object, 2);
    return 0;
}

int runWelcome(std::span<const std::string> args, std::istream& /*in*/, std::ostream& out,
               std::ostream& err) {
    // Doesn't use parse, which would insist on a FILE.
    if (!args.empty()) {
        return usageError(err, "welcome", "welcome takes no arguments");
    }
    out << serializeDocument(createWelcomeDocument());
    return 0;
}

}  // namespace kiv::doc
