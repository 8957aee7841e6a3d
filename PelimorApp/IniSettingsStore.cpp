#include "PelimorApp/IniSettingsStore.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SharedFolderFile.h"
#include "platform/log/SystemLog.h"
#include "platform/paths/UserFolders.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <string>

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

/// Runs `use` on Qt's reading of `text`, from a working copy in a folder private to this process
/// (0700: nobody else can put a link or a file of theirs in it) that is removed when `use` returns.
/// False, with the reason in `error`, when no copy could be made.
bool withWorkingCopy(const std::string &text, const std::function<void(QSettings &)> &use,
                     std::string &error) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        error = scratch.errorString().toStdString();
        return false;
    }
    const QString copy = scratch.filePath(QStringLiteral("settings.conf"));
    QFile file(copy);
    if (!text.empty() &&
        (!file.open(QIODevice::WriteOnly) ||
         file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))) {
        error = file.errorString().toStdString();
        return false;
    }
    file.close();
    // Qt reads the file when the object is made, and keeps nothing of it once the object is gone.
    QSettings settings(copy, QSettings::IniFormat);
    use(settings);
    return true;
}

} // namespace

std::filesystem::path IniSettingsStore::defaultPath(std::string_view bundleID) {
    return platform::userConfigDirectory() / (std::string(bundleID) + ".conf");
}

IniSettingsStore::IniSettingsStore(std::filesystem::path path) : path_(std::move(path)) {
    bool unreadable = false;
    std::optional<std::string> refusal;
    onDisk_ = readFile(unreadable, refusal);
    if (refusal) {
        // Settings another user chose are not ours to run on: the built-in values stand, and the
        // file is left as it is (nothing is written over it either).
        platform::systemLog("Pelimor: did not read the settings from " + path_.string() + ": " + *refusal +
                            "; the built-in settings are used");
    }
    // What Qt could not parse it would drop at the next write, so such a file must not be written
    // from what was read of it.
    unreadable_ = unreadable || !load(onDisk_.value_or(std::string()));
}

IniSettingsStore::~IniSettingsStore() {
    if (!unreadable_) {
        sync();
    }
}

std::optional<std::string> IniSettingsStore::readFile(bool &unreadable,
                                                      std::optional<std::string> &refusal) const {
    // Read by the rule the write keeps: another user's link or file at the name in a shared sticky
    // folder is neither read nor written.
    platform::SharedFolderRead read = platform::readSharedFolderFile(path_);
    switch (read.outcome) {
    case platform::SharedFolderRead::Outcome::missing:
        return std::nullopt; // nothing there, or a link to nothing, which the first write creates
    case platform::SharedFolderRead::Outcome::refused:
        refusal = std::move(read.refusal);
        return std::nullopt;
    case platform::SharedFolderRead::Outcome::unreadable:
        unreadable = true;
        return std::nullopt;
    case platform::SharedFolderRead::Outcome::read:
        break;
    }
    return std::move(read.data);
}

bool IniSettingsStore::load(const std::string &text) {
    values_.clear();
    bool readable = false;
    std::string error;
    const bool copied = withWorkingCopy(
        text,
        [&](QSettings &settings) {
            readable = settings.status() == QSettings::NoError;
            for (const QString &key : settings.allKeys()) {
                values_.insert(key, settings.value(key));
            }
        },
        error);
    if (!copied) {
        // Nothing is known of the file, so nothing may be written over it.
        platform::systemLog("Pelimor: no private folder for the settings (" + error +
                            "); they are not saved");
        stuck_ = true;
        return text.empty();
    }
    return readable;
}

std::optional<QVariant> IniSettingsStore::value(std::string_view key) const {
    if (unreadable_) {
        return std::nullopt;
    }
    const auto found = values_.constFind(qtKey(key));
    if (found == values_.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void IniSettingsStore::setValue(std::string_view key, const QVariant &value) {
    if (prepareWrite()) {
        values_.insert(qtKey(key), value);
        pending_[std::string(key)] = value;
    }
}

void IniSettingsStore::remove(std::string_view key) {
    if (prepareWrite()) {
        values_.remove(qtKey(key));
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
    std::optional<std::string> refusal;
    const std::optional<std::string> current = readFile(unreadable, refusal);
    if (!unreadable && !refusal && current != onDisk_) {
        if (load(current.value_or(std::string()))) {
            onDisk_ = current;
        } else {
            load(onDisk_.value_or(std::string())); // what was read before stands
        }
        for (const auto &[key, value] : pending_) {
            value ? void(values_.insert(qtKey(key), *value)) : void(values_.remove(qtKey(key)));
        }
    }
    if (pending_.empty()) {
        return;
    }
    if (refusal) {
        // Kept as pending: the name may be free again at the next sync.
        platform::systemLog("Pelimor: could not save settings to " + path_.string() + ": " + *refusal);
        return;
    }
    if (unreadable || current != onDisk_) {
        // Written over, it would be lost: the changes wait for a file that can be read again.
        platform::systemLog("Pelimor: could not save settings to " + path_.string() +
                            ": the file there was changed and can no longer be read");
        return;
    }
    // Qt formats the file as it stands on disk with this store's changes on top.
    std::string text;
    bool formatted = false;
    std::string error;
    const bool copied = withWorkingCopy(
        onDisk_.value_or(std::string()),
        [&](QSettings &settings) {
            for (const auto &[key, value] : pending_) {
                value ? settings.setValue(qtKey(key), *value) : settings.remove(qtKey(key));
            }
            settings.sync();
            formatted = settings.status() == QSettings::NoError;
            text = readCopy(settings.fileName());
        },
        error);
    if (!copied || !formatted) {
        // Kept as pending: the next sync tries again.
        platform::systemLog("Pelimor: could not save settings to " + path_.string() +
                            ": the working copy could not be written" + (copied ? "" : " (" + error + ")"));
        return;
    }
    try {
        if (path_.has_parent_path()) {
            platform::createFolders(path_.parent_path());
        }
        // Looked at again just before the write: the atomic writer refuses another user's link, but
        // would write over a file another user put at the name since it was read.
        if (const auto foreign = platform::foreignSharedEntry(path_)) {
            throw platform::FileError(*foreign);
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
