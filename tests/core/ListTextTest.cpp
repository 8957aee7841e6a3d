/*
 * Checks that ListText::joined uses the separators and final conjunction of the given locale, and
 * that it still names every item for a locale it does not know.
 */
#include "PelimorCore/util/ListText.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(ListText, JoinsWithTheLocalesSeparatorsAndConjunction) {
    struct Case {
        std::vector<std::string> items;
        const char *locale;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "en_US", ""},
        {{"Codex"}, "en_US", "Codex"},
        {{"Codex", "Cursor"}, "en_US", "Codex and Cursor"},
        {{"Claude Code", "Codex", "Cursor"}, "en_US", "Claude Code, Codex, and Cursor"},
        {{"Claude Code", "Codex", "Cursor"}, "de_DE", "Claude Code, Codex und Cursor"},
    };
    for (const auto &c : cases) {
        // The trace labels each case by locale and item count, because the items themselves are
        // not part of the compared values.
        SCOPED_TRACE(c.locale + std::string(" ") + std::to_string(c.items.size()));
        EXPECT_EQ(ListText::joined(c.items, c.locale), c.expected);
    }
}

TEST(ListText, AnUnknownLocaleStillNamesEveryItem) {
    // Only the presence of each item is checked; the separators used for an unknown locale are
    // left open.
    const std::string text = ListText::joined({"Zed", "Terminal", "Slack"}, "xx_NOWHERE");
    for (const char *name : {"Zed", "Terminal", "Slack"}) {
        EXPECT_NE(text.find(name), std::string::npos) << text;
    }
}
