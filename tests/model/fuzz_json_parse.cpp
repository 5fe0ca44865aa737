// Parses arbitrary bytes; whatever parses must write back to text that parses to an equal value
// and writes the same text again.

#include "model/json/json.h"
#include "model/text/utf.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

/// Infinity (from a huge literal) is written as null, so the first round trip may change it;
/// everything else must survive unchanged.
bool hasInfinity(const kiv::json::Value& value) {
    switch (value.type()) {
        case kiv::json::Type::Number:
            return std::isinf(value.asNumber());
        case kiv::json::Type::Array:
            for (const auto& element : value.asArray()) {
                if (hasInfinity(element)) {
                    return true;
                }
            }
            return false;
        case kiv::json::Type::Object:
            for (const auto& member : value.asObject()) {
                if (hasInfinity(member.second)) {
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // UTF-8 input behaves as if decoded to UTF-16 first: both readers must agree.
    const std::u16string decoded = kiv::fromUtf8(bytes);
    bool wideAccepted = true;
    kiv::json::Value wideValue;
    try {
        wideValue = kiv::json::parse(std::u16string_view(decoded), {.maxDepth = 200});
    } catch (const kiv::json::ParseError& e) {
        wideAccepted = false;
        if (e.position() > decoded.size()) {
            std::abort();
        }
    }
    kiv::json::Value value;
    try {
        value = kiv::json::parse(bytes, {.maxDepth = 200});
    } catch (const kiv::json::ParseError& e) {
        if (e.position() > size || wideAccepted) {
            std::abort();
        }
        return 0;
    }
    if (!wideAccepted || !(wideValue == value)) {
        std::abort();
    }
    const std::string once = kiv::json::stringify(value);
    const kiv::json::Value reread = kiv::json::parse(once);
    if (!hasInfinity(value) && !(reread == value)) {
        std::abort();
    }
    if (kiv::json::stringify(reread) != once) {
        std::abort();
    }
    const std::string indented = kiv::json::stringify(value, 2);
    if (!(kiv::json::parse(indented) == reread)) {
        std::abort();
    }
    const std::u16string wide = kiv::json::stringifyUtf16(value);
    if (!(kiv::json::parse(std::u16string_view(wide)) == reread)) {
        std::abort();
    }
    return 0;
}
