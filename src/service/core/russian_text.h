#pragma once

#include <QString>

namespace kiv::service {

/// Compares with Russian collation ("ru") at base strength: case and accents are ignored.
/// Negative, zero or positive. O(n).
int compareRuBase(const QString& a, const QString& b);
/// Compares with Russian collation at the default (tertiary) strength.
int compareRu(const QString& a, const QString& b);
/// Lower-cases by Russian rules.
QString lowerRu(const QString& text);
/// Every run of white space made one space, both ends trimmed.
QString collapseSpaces(const QString& text);

}  // namespace kiv::service
