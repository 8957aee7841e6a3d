/*
 * Checks that an options menu button builds one menu action per item and tags each with its item's
 * position. Triggering an entry runs that item's effect. The menu's check marks are refreshed when
 * it is about to show, and setItems replaces the whole menu. The coordinator's chose() routes an
 * action back by its data tag and ignores tags that match no runnable item. The button also
 * reports its name and role to assistive technologies.
 */
#include "PelimorUI/kit/OptionsMenuButton.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

using namespace pelimor;

namespace {

// Builds a free-standing action holding only `tag`, so chose() can be given an index that has no
// menu entry. The returned owner deletes it right after the call.
std::unique_ptr<QAction> entryWithTag(int tag) {
    auto entry = std::make_unique<QAction>();
    entry->setData(tag);
    return entry;
}

} // namespace

TEST(OptionsMenuButtonTest, EntriesCarryTheirItemIndexAndActOnIt) {
    bool keepAwake = true;
    int ran = 0;
    OptionsMenuButton button("Claude Code options",
                             {OptionsMenuButton::Item::toggle("Keep the computer awake for Claude Code",
                                                              Binding<bool>::to(keepAwake)),
                              OptionsMenuButton::Item::divider(),
                              OptionsMenuButton::Item::action("Show in file manager", [&] { ++ran; })});

    // Tags are list positions, so the action after the divider carries 2, not 1.
    const QList<QAction *> entries = button.menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->data().toInt(), 0);
    EXPECT_TRUE(entries[0]->isCheckable());
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->data().toInt(), 2);
    EXPECT_FALSE(entries[2]->isCheckable());

    entries[2]->trigger();
    EXPECT_EQ(ran, 1);
    // Triggering the toggle flips the bound bool from true to false through its Binding.
    entries[0]->trigger();
    EXPECT_FALSE(keepAwake);

    // A stale tag, from a menu built for a longer list, does nothing.
    for (const int tag : {3, -1, 1}) {
        // Tags 3 and -1 fall outside the three items, and 1 names the divider. None may run the
        // action or flip the toggle, and the unchanged values below confirm it.
        button.coordinator().chose(entryWithTag(tag).get());
    }
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(keepAwake);
}

TEST(OptionsMenuButtonTest, TheMenuShowsCurrentCheckMarksWhenItOpens) {
    bool on = false;
    OptionsMenuButton button(
        "Options for Codex",
        {OptionsMenuButton::Item::toggle("Keep the computer awake for Codex", Binding<bool>::to(on))});
    EXPECT_FALSE(button.menu()->actions()[0]->isChecked());
    on = true;
    // Emitting aboutToShow stands in for opening the menu; the check mark is read from the binding
    // only then.
    emit button.menu()->aboutToShow();
    EXPECT_TRUE(button.menu()->actions()[0]->isChecked());

    // New items replace the menu whole.
    button.setItems({OptionsMenuButton::Item::action("Disconnect", [] {})});
    ASSERT_EQ(button.menu()->actions().size(), 1);
    EXPECT_EQ(button.menu()->actions()[0]->text(), "Disconnect");
}

TEST(OptionsMenuButtonTest, NamedForAssistiveTechnologiesWithTheOptionsTooltip) {
    OptionsMenuButton button("Gemini CLI options", {});
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(iface->text(QAccessible::Name), "Gemini CLI options");
    EXPECT_EQ(iface->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(button.toolTip(), "Options");
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}
