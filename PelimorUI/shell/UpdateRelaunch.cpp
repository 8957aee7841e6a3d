/*
 * Builds the version text and keeps the relaunch record: remember writes the open tab and version
 * at quit, and consume at launch reads the record, removes it and hands back the tab only when
 * another version wrote it.
 */
#include "PelimorUI/shell/UpdateRelaunch.h"

#include "PelimorApp/SettingsStore.h"

namespace pelimor {

std::string UpdateRelaunch::versionText(const std::optional<std::string> &shortVersion,
                                        const std::optional<std::string> &build) {
    auto part = [](const std::optional<std::string> &text) {
        // A missing or empty part reads "?": a short version "1.2" with no build gives "1.2 (?)".
        return text && !text->empty() ? *text : std::string("?");
    };
    return part(shortVersion) + " (" + part(build) + ")";
}

std::string UpdateRelaunch::currentVersion() {
    return versionText(std::string(PELIMOR_VERSION), std::string(PELIMOR_BUILD_NUMBER));
}

void UpdateRelaunch::remember(std::optional<SettingsTab> windowOpenOn, const std::string &version,
                              SettingsStore &defaults) {
    QVariantMap record;
    record.insert("tab", windowOpenOn ? QString::fromUtf8(std::string(rawValue(*windowOpenOn))) : QString());
    record.insert("version", QString::fromStdString(version));
    defaults.setDictionary(key, record);
    // Written while the application quits: nothing later would flush it.
    defaults.sync();
}

std::optional<SettingsTab> UpdateRelaunch::consume(const std::string &version, SettingsStore &defaults) {
    const std::optional<QVariantMap> record = defaults.dictionary(key);
    if (!record) {
        return std::nullopt;
    }
    // Removed before any check, so a record is read at most once and a malformed one goes too.
    defaults.remove(key);
    const QVariant storedVersion = record->value("version");
    // The same version means a plain quit and relaunch, which reopens nothing; a version that is
    // not a string also reopens nothing.
    if (storedVersion.typeId() != QMetaType::QString || storedVersion.toString().toStdString() == version) {
        return std::nullopt;
    }
    const QVariant tab = record->value("tab");
    if (tab.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return settingsTabFromRawValue(tab.toString().toStdString());
}

} // namespace pelimor
