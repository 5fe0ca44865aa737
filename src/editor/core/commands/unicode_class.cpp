/*
 * Classifies a code point by testing its ICU general category against letter and number masks.
 */
#include "editor/core/commands/unicode_class.h"

#include <unicode/uchar.h>

namespace kiv {

bool isLetterOrNumber(char32_t cp) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace kiv
