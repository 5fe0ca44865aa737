/*
 * Works out the interface flags from the built-in defaults, a build option and the user's settings
 * JSON. effectiveFlags starts from the defaults and lets later sources overwrite earlier ones,
 * going through the names in flagCatalog and writing through FeatureFlags::set. deepMerge is
 * independent of the flags and combines a settings object with a partial update.
 */
#include "service/settings/feature_flags.h"

#include "service/build_config.h"

namespace kiv::service {

bool FeatureFlags::value(const QString& name) const {
    if (name == QLatin1String("editorHeaderInSurface")) return editorHeaderInSurface;
    if (name == QLatin1String("editorFocusBlur")) return editorFocusBlur;
    if (name == QLatin1String("editorRoundedSurface")) return editorRoundedSurface;
    return false;
}

void FeatureFlags::set(const QString& name, bool v) {
    if (name == QLatin1String("editorHeaderInSurface")) editorHeaderInSurface = v;
    if (name == QLatin1String("editorFocusBlur")) editorFocusBlur = v;
    if (name == QLatin1String("editorRoundedSurface")) editorRoundedSurface = v;
}

// A new flag needs an entry here and a branch in both value() and set(): a name without a branch
// reads as false and is ignored when set.
const std::vector<FlagInfo>& flagCatalog() {
    static const std::vector<FlagInfo> flags = {
        {"editorHeaderInSurface", "Chrome внутри редактора",
         "Показывать верхнюю панель прямо над заметкой в immersive-режиме."},
        {"editorFocusBlur", "Фокусирующие боковые панели",
         "Подсвечивать рабочую ширину редактора на desktop."},
        {"editorRoundedSurface", "Скругленная область редактора",
         "Скруглять белую рабочую область редактора на desktop."}};
    return flags;
}

bool parseFlagOption(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
           v == QLatin1String("on");
}

FeatureFlags defaultFlags() {
    FeatureFlags flags;
    flags.editorFocusBlur = parseFlagOption(QString::fromUtf8(build::editorFocusBlurEnabled));
    return flags;
}

FeatureFlags effectiveFlags(const QJsonValue& settings, const FeatureFlags& defaults) {
    FeatureFlags flags = defaults;
    if (!settings.isObject()) return flags;
    const QJsonObject s = settings.toObject();
    const QJsonValue featureFlags = s.value(QStringLiteral("featureFlags"));
    // With editor.focusBlurEnabled true and featureFlags.editorFocusBlur false, the result is
    // false, because the newer key wins whenever it holds a boolean.
    const bool explicitBlur =
        featureFlags.isObject() &&
        featureFlags.toObject().value(QStringLiteral("editorFocusBlur")).isBool();
    const QJsonValue editor = s.value(QStringLiteral("editor"));
    if (!explicitBlur && editor.isObject() &&
        editor.toObject().value(QStringLiteral("focusBlurEnabled")).isBool()) {
        flags.editorFocusBlur =
            editor.toObject().value(QStringLiteral("focusBlurEnabled")).toBool();
    }
    if (featureFlags.isObject()) {
        const QJsonObject f = featureFlags.toObject();
        for (const FlagInfo& info : flagCatalog()) {
            const QJsonValue v = f.value(QLatin1String(info.name));
            // A null, a number or the string "true" is not a boolean and leaves the value from the
            // earlier steps.
            if (v.isBool()) flags.set(QLatin1String(info.name), v.toBool());
        }
    }
    return flags;
}

QJsonObject deepMerge(const QJsonValue& base, const QJsonObject& patch) {
    QJsonObject result = base.isObject() ? base.toObject() : QJsonObject();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isUndefined()) continue;
        const QJsonValue existing = result.value(it.key());
        if (existing.isObject() && value.isObject()) {
            // Merging {"editor": {"b": 3}} into {"editor": {"a": 1, "b": 2}} recurses here and
            // keeps a, giving {"editor": {"a": 1, "b": 3}}.
            result.insert(it.key(), deepMerge(existing, value.toObject()));
        } else {
            result.insert(it.key(), value);
        }
    }
    return result;
}

}  // namespace kiv::service
