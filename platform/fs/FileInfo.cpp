/*
 * Answers file questions with stat, access, getgroups and readdir, returning false, none or empty
 * instead of throwing. modeAllowsWriting consults exactly one class of write bit, chosen in the
 * order owner, group, others, with inGroup covering the effective and supplementary groups.
 */
#include "platform/fs/FileInfo.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelimor::platform {

bool isExecutableFile(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // The stat check comes first so that a folder, which access can report as executable, does not
    // count.
    return ::access(path.c_str(), X_OK) == 0;
}

namespace {

bool inGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    // A first call with zero asks only for the count; the list can change before the second call,
    // so only the first `got` entries are searched.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

} // namespace

bool modeAllowsWriting(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    // Once the owner matches, the group and others bits are never looked at, so an owner without
    // the write bit gets false even when others may write.
    if (st.st_uid == ::geteuid()) {
        return (st.st_mode & S_IWUSR) != 0;
    }
    if (inGroup(st.st_gid)) {
        return (st.st_mode & S_IWGRP) != 0;
    }
    return (st.st_mode & S_IWOTH) != 0;
}

std::optional<std::uint64_t> hardLinkCount(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_nlink);
}

std::vector<std::string> directoryEntryNames(const std::filesystem::path &path) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

} // namespace pelimor::platform
