#include "PelimorApp/IniSettingsStore.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/log/SystemLog.h"
#include "platform/paths/UserFolders.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <exception>
#include <string>
#include <sys/stat.h>

namespace pelimor {

namespace {

QString qtKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

/// What Qt wrote into the working copy; it writes nothing at all for a store that never held a key.
std::string readCopy(const QString &file) {
    QFile copy(file);
    if (!copy.open(QIODevice::ReadOnly)) {
        return {};
    }
    return copy.readAll().toStdString();
}

} // namespace

std::filesystem::path IniSettingsStore::defaultPath(std::string_view bundleID) {
    return platform::userConfigDirectory() / (std::string(bundleID) + ".conf");
}

IniSettingsStore::IniSettingsStore(std::filesystem::path path)
    : path_(std::move(path)), scratch_(std::make_unique<QTemporaryDir>()) {
    if (!scratch_->isValid()) {
        platform::systemLog("Pelimor: no private folder for the settings (" +
                            scratch_->errorString().toStdString() + "); they are not saved");
        stuck_ = true;
    }
    bool unreadable = false;
    onDisk_ = readFile(unreadable);
    // What Qt could not parse it would drop at the next write, so such a file must not be written
    // from what was read of it.
    unreadable_ = unreadable || !load(onDisk_.value_or(std::string()));
}

IniSettingsStore::~IniSettingsStore() {
    if (!unreadable_) {
        sync();
    }
    settings_.reset();
}

std::optional<std::string> IniSettingsStore::readFile(bool &unreadable) const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        return std::nullopt; // nothing there, or a link to nothing, which the first write creates
    }
    std::optional<std::string> text = platform::readRegularFile(path_);
    unreadable = !text.has_value();
    return text;
}

bool IniSettingsStore::load(const std::string &text) {
    settings_.reset();
    const QString copy = scratch_->filePath(QStringLiteral("settings-%1.conf").arg(++copies_));
    QFile file(copy);
    if (!text.empty() &&
        (!file.open(QIODevice::WriteOnly) ||
         file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))) {
        file.close();
        settings_ = std::make_unique<QSettings>(copy, QSettings::IniFormat);
        return false;
    }
    file.close();
    // Qt reads the file when the object is made.
    settings_ = std::make_unique<QSettings>(copy, QSettings::IniFormat);
    return settings_->status() == QSettings::NoError;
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
        pending_[std::string(key)] = value;
    }
}

void IniSettingsStore::remove(std::string_view key) {
    if (prepareWrite()) {
        settings_->remove(qtKey(key));
        pending_[std::string(key)] = std::nullopt;
    }
}

void IniSettingsStore::sync() {
    if (unreadable_ || stuck_) {
        return; // an unreadable file stays as it is
    }
    // Somebody else may have changed the file since it was read (a person editing it, say): what is
    // there now is read, with this store's own changes on top.
    bool unreadable = false;
    const std::optional<std::string> current = readFile(unreadable);
    if (!unreadable && current != onDisk_) {
        if (load(current.value_or(std::string()))) {
            onDisk_ = current;
        } else {
            load(onDisk_.value_or(std::string())); // what was read before stands
        }
        for (const auto &[key, value] : pending_) {
            value ? settings_->setValue(qtKey(key), *value) : settings_->remove(qtKey(key));
        }
    }
    if (pending_.empty()) {
        return;
    }
    if (unreadable || current != onDisk_) {
        // Written over, it would be lost: the changes wait for a file that can be read again.
        platform::systemLog("Pelimor: could not save settings to " + path_.string() +
                            ": the file there was changed and can no longer be read");
        return;
    }
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        platform::systemLog("Pelimor: could not save settings to " + path_.string() +
                            ": the working copy could not be written");
        return;
    }
    const std::string text = readCopy(settings_->fileName());
    try {
        if (path_.has_parent_path()) {
            platform::createFolders(path_.parent_path());
        }
        platform::writeFileAtomically(path_, text, 0644);
    } catch (const std::exception &error) {
        // Kept as pending: the next sync tries again.
        platform::systemLog("Pelimor: could not save settings to " + path_.string() + ": " + error.what());
        return;
    }
    onDisk_ = text;
    pending_.clear();
}

bool IniSettingsStore::prepareWrite() {
    if (stuck_) {
        return false;
    }
    if (!unreadable_) {
        return true;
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
    // Start afresh, so that nothing of the old file is written back.
    onDisk_.reset();
    load(std::string());
    unreadable_ = false;
    return true;
}

} // namespace pelimor
