/*
 * Builds a small ellipsis button whose press pops up a menu under it. The items live in the
 * coordinator. rebuildMenu turns them into menu entries, tags each entry with its index, and takes
 * each toggle's check mark from its getter. It runs on construction, on setItems and just before
 * each showing. When an entry is triggered, the coordinator maps its tag back to an item and
 * either flips the toggle or runs the action.
 */
#include "PelimorUI/kit/OptionsMenuButton.h"

#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace pelimor {

void OptionsMenuButton::Coordinator::chose(const QAction *entry) {
    if (entry == nullptr) {
        return;
    }
    bool ok = false;
    const int tag = entry->data().toInt(&ok);
    // A tag that is not an int, or falls outside the current items, is ignored: 5 after the list
    // has shrunk to 3 items does nothing.
    if (!ok || tag < 0 || static_cast<std::size_t>(tag) >= items.size()) {
        return;
    }
    // Copied out first: the work may rebuild the menu and replace the items.
    const Item item = items[static_cast<std::size_t>(tag)];
    switch (item.kind) {
    case Item::Kind::toggle:
        if (item.setting.set) {
            // A missing getter counts as false, so such a toggle is always set to true.
            item.setting.set(!(item.setting.get ? item.setting.get() : false));
        }
        break;
    case Item::Kind::action:
        if (item.operation) {
            item.operation();
        }
        break;
    case Item::Kind::divider:
        break;
    }
}

OptionsMenuButton::OptionsMenuButton(const QString &name, std::vector<Item> items, QWidget *parent)
    : QAbstractButton(parent), name_(name), menu_(new QMenu(this)) {
    KitAccessibility::setRole(this, QAccessible::ButtonMenu);
    setAccessibleName(name_);
    setToolTip(QStringLiteral("Options"));
    setFocusPolicy(Qt::TabFocus);
    // Keeps its own width: never stretched across a row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(menu_, &QMenu::triggered, this, [this](QAction *entry) { coordinator_.chose(entry); });
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    // Opening on pressed rather than clicked shows the menu as soon as the button goes down.
    connect(this, &QAbstractButton::pressed, this, [this] { openMenu(); });
    coordinator_.items = std::move(items);
    rebuildMenu();
}

OptionsMenuButton::~OptionsMenuButton() = default;

void OptionsMenuButton::setItems(std::vector<Item> items) {
    coordinator_.items = std::move(items);
    rebuildMenu();
}

void OptionsMenuButton::rebuildMenu() {
    menu_->clear();
    for (std::size_t i = 0; i < coordinator_.items.size(); ++i) {
        const Item &item = coordinator_.items[i];
        if (item.kind == Item::Kind::divider) {
            menu_->addSeparator();
            continue;
        }
        QAction *entry = menu_->addAction(item.title);
        // Dividers get no entry but keep their place in the loop, so the tag is the item's index
        // in the full list, dividers included.
        entry->setData(static_cast<int>(i));
        if (item.kind == Item::Kind::toggle) {
            entry->setCheckable(true);
            entry->setChecked(item.setting.get ? item.setting.get() : false);
        }
    }
    setAccessibleName(name_);
}

void OptionsMenuButton::openMenu() {
    menu_->popup(mapToGlobal(QPoint(0, height())));
    // popup does not wait for the menu to close, so the button is released at once instead of
    // staying drawn as pressed.
    setDown(false);
}

QSize OptionsMenuButton::sizeHint() const {
    return {22, 20};
}

QSize OptionsMenuButton::minimumSizeHint() const {
    return sizeHint();
}

void OptionsMenuButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(symbolSize, symbolSize));
    // The symbol box is centred in the button, then nudged half a pixel right and down.
    SystemSymbol::paint(p, u"ellipsis", box.translated(rect().center() - box.center() + QPointF(0.5, 0.5)),
                        Theme::secondary.in(this));
    if (hasFocus()) {
        Theme::paintFocusRing(p, this, QRectF(rect()), 5);
    }
}

} // namespace pelimor
