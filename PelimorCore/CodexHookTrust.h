#pragma once
// How Codex fingerprints a hook it has been asked to trust.
//
// Codex runs a hook from its "hooks.json" only while the "trusted_hash" it recorded for the hook's
// place in "config.toml" equals the hash of the entry as the file holds it now; an entry that changed
// since (another copy of Pelimor connected, the tool moved) is asked about again and runs meanwhile
// not at all, while the old hash stays in the file. So an approval counts only where this hash, made
// as Codex makes it, equals the recorded one.
//
// Codex hashes a normalised identity of the entry rather than its text: the event's label, the
// group's matcher where the event has matchers, and the entry's type, command, time-out, "async" and
// status message, with Codex's defaults filled in and its limits applied, serialised as compact JSON
// with sorted keys, digested with SHA-256 and written "sha256:" and 64 lower-case hexadecimal digits.
// The rules follow Codex's published source and were checked against the hashes Codex 0.177 wrote;
// where an entry holds anything whose part in the hash is not known (another member, an event whose
// rules were not checked) there is no hash, and so no approval.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct CodexHookTrust {
    /// The hooks file as Codex reads it: strict JSON whose "hooks" table Codex can take in whole. A
    /// single entry it cannot read anywhere in the table (a time-out that is text, an unknown type)
    /// makes Codex drop the file and run none of its hooks, approved or not; then none.
    static std::optional<nlohmann::json> readHooksFile(std::string_view text);
    /// Whether Codex reads `text` as `readHooksFile` tells, where `file` is what Pelimor's own reader
    /// (which also takes a byte-order mark and an unpaired surrogate) made of it: `text` is checked
    /// without being parsed into a second document.
    static bool readsHooksFile(std::string_view text, const nlohmann::json &file);

    /// The "trusted_hash" Codex records when the user approves the entry at `hook` of `group` in the
    /// list of `event` (the event's name as the hooks file writes it, "PreToolUse"); none when Codex
    /// would not run such an entry or its hash cannot be told.
    static std::optional<std::string> trustedHash(const std::string &event, const nlohmann::json &group,
                                                  std::size_t hook);
};

} // namespace pelimor
