#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace kiv::service {

/// The interface flags, one boolean each.
struct FeatureFlags {
    bool editorHeaderInSurface = true;
    bool editorFocusBlur = false;
    bool editorRoundedSurface = true;
    bool operator==(const FeatureFlags&) const = default;
    [[nodiscard]] bool value(const QString& name) const;
    void set(const QString& name, bool value);
};

/// One flag with the texts of its switch.
struct FlagInfo {
    const char* name;
    const char* label;
    const char* description;
};
/// The flags in the order the settings show them.
const std::vector<FlagInfo>& flagCatalog();

/// The build-time option: true exactly when its value, trimmed and lower-cased, is "1", "true",
/// "yes" or "on"; unset or empty is false.
bool parseFlagOption(const QString& value);
/// The defaults, with the build-time focus-blur option.
FeatureFlags defaultFlags();
/// Defaults, then the older `editor.focusBlurEnabled` (only while `featureFlags` has no boolean
/// `editorFocusBlur`), then each known boolean of `featureFlags`. Not an object: the defaults.
FeatureFlags effectiveFlags(const QJsonValue& settings,
                            const FeatureFlags& defaults = defaultFlags());
/// `base` (an object, else empty) with `patch` merged in: objects merge member by member,
/// anything else (null and lists too) replaces; undefined members are skipped.
QJsonObject deepMerge(const QJsonValue& base, const QJsonObject& patch);

}  // namespace kiv::service
