/*
 * Fills a combo box with the option labels and selects the option whose value equals the bound
 * setting; only a user's activation writes, after which `refresh` reads the setting again.
 */
#include "PelimorUI/window/PopupMenu.h"

#include "PelimorUI/window/FormStyle.h"

namespace pelimor {

PopupMenu::PopupMenu(std::vector<Option> options, Binding<double> setting, QWidget *parent)
    : QComboBox(parent), options_(std::move(options)), setting_(std::move(setting)) {
    setFont(FormStyle::body());
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const Option &option : options_) {
        addItem(option.first);
    }
    refresh();
    connect(this, &QComboBox::activated, this, &PopupMenu::choose);
}

void PopupMenu::refresh() {
    const double value = setting_.get();
    // Stays -1 when no option's value equals the setting exactly, leaving the box with no current
    // item.
    int shown = -1;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (options_[i].second == value) {
            shown = static_cast<int>(i);
            break;
        }
    }
    setCurrentIndex(shown);
}

void PopupMenu::choose(int index) {
    // Ignores indices outside the options.
    if (index < 0 || index >= static_cast<int>(options_.size())) {
        return;
    }
    setting_.set(options_[static_cast<std::size_t>(index)].second);
    refresh();
}

} // namespace pelimor
