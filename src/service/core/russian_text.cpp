/*
 * Compares and lower-cases text by Russian rules through ICU. Both comparisons run through
 * compareWith(), which takes a collator from a cache and reduces the result to -1, 0 or 1. "Дом"
 * and "дом" are equal for compareRuBase() but not for compareRu().
 */
#include "service/core/russian_text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kiv::service {

namespace {

// Both libraries store UTF-16, so the code units are taken over as they are; the explicit length
// keeps embedded null characters.
icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()),
                              static_cast<int32_t>(s.size()));
}

// One collator per strength for the UI thread; ICU collators are not shared across threads.
icu::Collator* collator(icu::Collator::ECollationStrength strength) {
    // Each thread builds its own collator on first use and keeps it until the thread ends, so no
    // lock is needed.
    thread_local std::unique_ptr<icu::Collator> primary;
    thread_local std::unique_ptr<icu::Collator> tertiary;
    auto& slot = strength == icu::Collator::PRIMARY ? primary : tertiary;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Collator::createInstance(icu::Locale("ru"), status));
        if (U_FAILURE(status) || !slot) return nullptr;
        slot->setStrength(strength);
    }
    return slot.get();
}

int compareWith(icu::Collator::ECollationStrength strength, const QString& a, const QString& b) {
    icu::Collator* c = collator(strength);
    // Without a collator the order is that of UTF-16 code units, and case then counts at both
    // strengths.
    if (!c) return QString::compare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = c->compare(toIcu(a), toIcu(b), status);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

int compareRuBase(const QString& a, const QString& b) {
    return compareWith(icu::Collator::PRIMARY, a, b);
}

int compareRu(const QString& a, const QString& b) {
    return compareWith(icu::Collator::TERTIARY, a, b);
}

QString lowerRu(const QString& text) {
    icu::UnicodeString s = toIcu(text);
    s.toLower(icu::Locale("ru"));
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

QString collapseSpaces(const QString& text) {
    return text.simplified();
}

}  // namespace kiv::service
