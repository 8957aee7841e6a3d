#pragma once
// A compact "…" button that opens a menu of toggles and actions. The menu is rebuilt from the items
// on every update and again each time it opens, so its check marks always show the current values.
// Each entry carries its index in the item list; the coordinator, which outlives the menu's entries,
// turns a chosen entry back into its item.

#include "PelimorUI/kit/Binding.h"

#include <QAbstractButton>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace pelimor {

class OptionsMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Item {
        enum class Kind { toggle, action, divider };

        Kind kind = Kind::divider;
        QString title;
        Binding<bool> setting;
        std::function<void()> operation;

        static Item toggle(QString title, Binding<bool> setting) {
            return {Kind::toggle, std::move(title), std::move(setting), {}};
        }
        static Item action(QString title, std::function<void()> operation) {
            return {Kind::action, std::move(title), {}, std::move(operation)};
        }
        static Item divider() { return {}; }
    };

    /// The menu entries' target: holds the items last given and acts on a chosen entry.
    class Coordinator {
    public:
        std::vector<Item> items;

        /// Flips a toggle or runs an action by the entry's index; a stale index does nothing.
        void chose(const QAction *entry);
    };

    /// `name` is what assistive technologies call the button.
    OptionsMenuButton(const QString &name, std::vector<Item> items, QWidget *parent = nullptr);
    ~OptionsMenuButton() override;

    /// Replaces the items and rebuilds the menu.
    void setItems(std::vector<Item> items);

    QMenu *menu() const { return menu_; }
    Coordinator &coordinator() { return coordinator_; }

    static constexpr qreal symbolSize = 14;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildMenu();
    void openMenu();

    QString name_;
    Coordinator coordinator_;
    QMenu *menu_;
};

} // namespace pelimor
