#pragma once
// The hook token: the shared secret that every hook request must carry. The application creates
// the file when its listener starts and keeps it across launches; the hook tool reads it for every
// event. Both compute the location with the same code so that they always meet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct HookToken {
    /// "Pelimor/hook-token" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share under the
    /// real home folder), computed on every call.
    static std::filesystem::path ownURL();

    /// The file's text with white space and line ends trimmed; none when the file cannot be read or
    /// holds only white space. Invalid UTF-8 is replaced, never refused. Also none when the file or
    /// its folder is a symlink, the file has a second name (a hard link), or either is not the
    /// user's or the folder may be written by others: such a file need not be the token at all.
    static std::optional<std::string> read(const std::filesystem::path &at);

    /// The token to listen with. The folder is first made the user's alone (created 0700, a symlink
    /// in its place replaced by a real folder, write access for others taken away). A private file
    /// there (ours, mode 0600 or stricter, not a symlink, no second name) holding at least 32
    /// characters is reused as it is; otherwise a new token of 64 lower-case hexadecimal digits from
    /// 32 secure random bytes replaces the entry atomically, private from its first byte. Throws
    /// `platform::FileError` when no token can be made or written, or the folder is another user's.
    static std::string loadOrCreate(const std::filesystem::path &at);

    /// What the listener shows the hook tool's self-test to prove it holds `token` without sending
    /// it: HMAC-SHA256 under the token of a fixed label and the tool's fresh `nonce`, in hexadecimal.
    /// The label keeps the value from serving any other purpose. Throws
    /// `platform::CryptoUnavailable` when the crypto library cannot be loaded.
    static std::string checkProof(std::string_view token, std::string_view nonce);
    /// Whether `nonce` has the form the self-test sends: 64 lower-case hexadecimal digits.
    static bool isCheckNonce(std::string_view nonce);
};

} // namespace pelimor
