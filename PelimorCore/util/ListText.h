#pragma once
// Lists of names joined for people, backed by ICU's list formatter: "Codex", "Codex and Cursor",
// "Claude Code, Codex, and Cursor" in English, with each locale's own separators and conjunction.

#include <string>
#include <vector>

namespace pelimor {

struct ListText {
    ListText() = delete;

    /// `items` joined in the locale `localeID` ("en_US", "de_DE"); an empty list gives "". A locale ICU
    /// cannot format for falls back to the root locale, and when ICU fails altogether the items are
    /// joined with ", " so that no name is ever lost.
    static std::string joined(const std::vector<std::string> &items, const std::string &localeID);
    /// The same in the user's locale.
    static std::string joined(const std::vector<std::string> &items);
};

} // namespace pelimor
