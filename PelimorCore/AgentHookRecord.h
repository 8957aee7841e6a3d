#pragma once
// What install added to an agent's file that the user's file did not have, kept beside the file.
//
// Uninstall takes back just what install added (the file itself, the member holding the event table,
// event lists, Cursor's and Copilot CLI's "version"), once Pelimor's entries are out of it, and keeps
// everything the user had, empty or not, so that install then uninstall gives the user's file back.
// The record sits in "<file>.pelimor-added" because it has to outlive the run that installed (an
// uninstall comes from a later run, or a later version) and the agents' own files can carry nothing
// of Pelimor's but its entries.
//
// An empty list holding Pelimor's entry looks just like the user's own empty list once the entry is
// in it, so the record is all that tells them apart, and it is believed only where more than its own
// word bears it out (see `believed`): it must be this very file's, and every claim must hold of the
// file as it is. A record is never read through a link, nor one unlike what install writes.

#include "PelimorCore/EditableJson.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pelimor {

struct AgentHookRecord {
    /// Which file install left. A file deleted and written anew at the same name can take the very
    /// device and inode numbers the old one had, never its birth time; where the file system keeps
    /// no birth time, only the digest of what install wrote tells the file.
    struct FileMark {
        dev_t device = 0;
        ino_t inode = 0;
        /// Seconds and nanoseconds since the epoch; none where the file system does not tell.
        std::optional<std::pair<std::int64_t, std::uint32_t>> born;
        bool operator==(const FileMark &) const = default;

        /// The file at `path` (links followed); none when it cannot be examined.
        static std::optional<FileMark> of(const std::filesystem::path &path);
        /// The file at `path` when it is the file `device`/`inode` (held open by the caller, so that
        /// its numbers cannot pass to another file meanwhile); that file without a birth time when
        /// the path no longer leads to it or the file system keeps none.
        static FileMark of(const std::filesystem::path &path, dev_t device, ino_t inode);
    };

    /// The file install left, and the digest of what install wrote into it.
    struct Tie {
        FileMark file;
        std::string sha256;
        bool operator==(const Tie &) const = default;
    };

    /// Where Pelimor's entries sit in the agent's file, for checking the record's claims.
    struct Shape {
        /// The top-level member holding the event table; empty when the top level is the table.
        std::string tableMember;
        /// The layout carries a "version" that install adds when it is missing.
        bool hasVersion = false;
    };

    bool file = false;
    bool table = false;
    bool version = false;
    std::vector<std::string> events;
    /// The white space the user had between the brackets of the event table (named "") and of event
    /// lists that were empty until install put Pelimor's entries in them: once uninstall has taken
    /// the entries out again, they read as the user wrote them. Only JSON white space.
    std::vector<std::pair<std::string, std::string>> spaces;
    /// None in a record of a version that did not tie it to its file.
    std::optional<Tie> tie;
    bool operator==(const AgentHookRecord &) const = default;
    bool empty() const { return !file && !table && !version && events.empty() && spaces.empty(); }
    /// The white space recorded for the container `name` ("" for the event table), if any.
    const std::string *spaceOf(std::string_view name) const;

    /// The largest record that is read; a real one is a few hundred bytes.
    static constexpr std::size_t sizeLimit = 1u << 20;
    /// The largest backup copy read to check a record against.
    static constexpr std::size_t backupLimit = 16u << 20;

    /// The record at `at`, if it reads as one of ours: a regular file, not a link, every member of
    /// the kind install writes. `present` tells that something is at that name, readable or not.
    static std::optional<AgentHookRecord> read(const std::filesystem::path &at, bool &present);
    /// Writes the record at `at`, or deletes whatever is there (a link as a link) for an empty one.
    /// Failures are ignored: a missing record only makes an uninstall keep what it cannot tell was
    /// Pelimor's.
    void write(const std::filesystem::path &at) const;

    /// The tie to the file `staged` that is about to take the agent file's place, holding `text`.
    static Tie tieTo(const std::filesystem::path &staged, std::string_view text);

    /// Whether this record speaks of the file as read: `data` its bytes, `top` its contents, `file`
    /// which file it is, `backup` where its backup copy is kept. Every claim must hold of the file as
    /// it is (install leaves its entry in every list it made, and in the file it made; a "version"
    /// only where the layout has one), and the record must be this file's: the file install left
    /// (same numbers and birth time), or one holding just what install wrote. A record of a version
    /// that did not tie it is believed only where the backup copy of the file as that install found
    /// it bears out every claim.
    bool believed(const Shape &shape, const std::string &data, const FileMark &file, const EditableJson &top,
                  const std::filesystem::path &backup) const;

    /// The event table of `top` for `shape`, or none.
    static const EditableJson *tableOf(const Shape &shape, const EditableJson &top);
    /// The backup copy at `backup` as an object, read as a record is (never through a link); none
    /// when there is none, or it is no JSON object.
    static std::optional<EditableJson> readBackup(const std::filesystem::path &backup);
};

} // namespace pelimor
