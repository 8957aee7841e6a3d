#include "PelimorCore/HookToken.h"

#include "PelimorCore/util/Text.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/paths/UserFolders.h"

namespace pelimor {

// The hook tool links this file for every hook event, so it holds only the plain-C++ reading side;
// making a token (grapheme counting through ICU, secure random bytes) lives in HookTokenCreation.cpp.

std::filesystem::path HookToken::ownURL() {
    return platform::userDataDirectory() / "Pelimor" / "hook-token";
}

std::optional<std::string> HookToken::read(const std::filesystem::path &at) {
    const std::filesystem::path parent = at.parent_path();
    const std::optional<platform::PrivateFolder> folder =
        platform::PrivateFolder::open(parent.empty() ? "." : parent);
    if (!folder) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = folder->readOwnFile(at.filename().string());
    if (!bytes) {
        return std::nullopt;
    }
    // Decoding replaces invalid UTF-8 with U+FFFD; the trim works on the decoded text.
    std::string text = trimmedWhitespace(*bytes);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace pelimor
