/*
 * Turns a FILE argument into bytes or a parsed document. readDocument takes its bytes from
 * readInput, which has already written its message when it answers none, so readDocument adds no
 * second line. Faults in the content itself arrive as exceptions and become one line here.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "model/format/document_json.h"
#include "model/json/json.h"

namespace kiv::doc {

std::string displayName(const std::string& file) {
    return file == "-" ? "<stdin>" : file;
}

std::optional<std::string> readInput(const std::string& file, std::istream& in, std::ostream& err) {
    std::ostringstream bytes;
    if (file == "-") {
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        err << "kiv-doc: " << file << ": cannot read the file: " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    // An empty file sets the fail flag of bytes, not the bad flag of stream, so it comes back as
    // an empty string and not as a fault.
    bytes << stream.rdbuf();
    if (stream.bad()) {
        err << "kiv-doc: " << file << ": cannot read the file\n";
        return std::nullopt;
    }
    return bytes.str();
}

std::optional<Document> readDocument(const std::string& file, std::istream& in, std::ostream& err) {
    const auto bytes = readInput(file, in, err);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        const json::Value value = json::parse(*bytes);
        const json::Value* format = value.get(u"format");
        const json::Value* inner = value.get(u"document");
        // Both keys must fit before the envelope is unwrapped; otherwise the whole value is taken
        // as the document.
        if (format != nullptr && format->isString() && format->asString() == u"kiv.document" &&
            inner != nullptr) {
            return documentFromJson(*inner);
        }
        return documentFromJson(value);
    } catch (const std::exception& error) {
        // Parse errors and DocumentValidationError both carry a one-line message.
        err << "kiv-doc: " << displayName(file) << ": " << error.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace kiv::doc
