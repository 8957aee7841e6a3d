/*
 * Fills a menu with the application's commands, then writes a menu back out as plain text lines.
 * fill() rebuilds the whole menu on each call, and the window placement adds keyboard shortcuts.
 * dumpText() turns each item or separator into one line.
 */
#include "PelimorUI/shell/ApplicationMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace pelimor {

void ApplicationMenu::fill(QMenu &menu, const Commands &commands, Place place) {
    // Only the window's menu gets shortcuts.
    const bool keys = place == Place::window;
    // Clearing first lets fill() run again on the same menu without duplicating items.
    menu.clear();
    // An empty function leaves out both this item and its separator.
    if (commands.checkForUpdates) {
        menu.addAction(QStringLiteral("Check for Updates…"), commands.checkForUpdates);
        menu.addSeparator();
    }
    QAction *settings = menu.addAction(QStringLiteral("Settings…"), commands.openSettings);
    if (keys) {
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    menu.addSeparator();
    QAction *quit = menu.addAction(QStringLiteral("Quit Pelimor"), commands.quit);
    if (keys) {
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
}

QString ApplicationMenu::dumpText(const QMenu &menu) {
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = action->text();
        const QKeySequence shortcut = action->shortcut();
        if (!shortcut.isEmpty()) {
            // Only the first key of the sequence is written, and `key()` drops the modifiers. For
            // example, Ctrl+Q is written as "  [cmd-q]" and Ctrl+, as "  [cmd-,]".
            const QKeyCombination combination = shortcut[0];
            line += QStringLiteral("  [cmd-") +
                    QKeySequence(combination.key()).toString(QKeySequence::PortableText).toLower() +
                    QStringLiteral("]");
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace pelimor
