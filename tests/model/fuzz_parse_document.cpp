// libFuzzer target: parseDocument must either read a document or fail with ParseError or
// DocumentValidationError, and whatever it reads must write and read back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/format/document_json.h"
#include "model/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const kiv::Document doc = kiv::parseDocument(text);
        const std::string written = kiv::serializeDocument(doc);
        if (kiv::serializeDocument(kiv::parseDocument(written)) != written) {
            std::abort();
        }
    } catch (const kiv::json::ParseError&) {
    } catch (const kiv::DocumentValidationError&) {
    }
    return 0;
}
