#include "PelimorApp/IniSettingsStore.h"

#include "platform/fs/FileSystem.h"
#include "platform/log/SystemLog.h"
#include "platform/paths/UserFolders.h"

#include <QSettings>
#include <QString>

#include <exception>
#include <string>

namespace pelimor {

namespace {

QString qtKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::unique_ptr<QSettings> open(const std::filesystem::path &path) {
    return std::make_unique<QSettings>(QString::fromStdString(path.string()), QSettings::IniFormat);
}

} // namespace

std::filesystem::path IniSettingsStore::defaultPath(std::string_view bundleID) {
    return platform::userConfigDirectory() / (std::string(bundleID) + ".conf");
}

IniSettingsStore::IniSettingsStore(std::filesystem::path path)
    : path_(std::move(path)), settings_(open(path_)) {
    // QSettings reads the file when it is made. What it could not parse it would drop at the next
    // write, merging only what it understood, so such a file must not be written through it.
    unreadable_ = settings_->status() != QSettings::NoError;
}

IniSettingsStore::~IniSettingsStore() {
    if (!unreadable_) {
        settings_->sync();
    }
}

std::optional<QVariant> IniSettingsStore::value(std::string_view key) const {
    if (unreadable_) {
        return std::nullopt;
    }
    const QString name = qtKey(key);
    if (!settings_->contains(name)) {
        return std::nullopt;
    }
    return settings_->value(name);
}

void IniSettingsStore::setValue(std::string_view key, const QVariant &value) {
    if (prepareWrite()) {
        settings_->setValue(qtKey(key), value);
    }
}

void IniSettingsStore::remove(std::string_view key) {
    if (prepareWrite()) {
        settings_->remove(qtKey(key));
    }
}

void IniSettingsStore::sync() {
    if (unreadable_) {
        return; // nothing was written, and the file stays as it is
    }
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        platform::systemLog("Pelimor: could not save settings to " + path_.string());
    }
}

bool IniSettingsStore::prepareWrite() {
    if (!unreadable_) {
        return true;
    }
    if (stuck_) {
        return false;
    }
    try {
        if (platform::entryExists(path_)) {
            const auto kept = platform::setAside(path_, "unreadable");
            platform::systemLog("Pelimor: the settings file could not be read; kept it as " + kept.string() +
                                " and started a new one");
        }
    } catch (const std::exception &error) {
        // Writing a new file over it would lose it: write nothing until the next start.
        platform::systemLog(std::string("Pelimor: could not set the unreadable settings file aside: ") +
                            error.what());
        stuck_ = true;
        return false;
    }
    // Let go of the parsed remains before opening the path afresh, so that nothing of the old file
    // is written back.
    settings_.reset();
    settings_ = open(path_);
    unreadable_ = false;
    return true;
}

} // namespace pelimor
