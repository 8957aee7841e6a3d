#pragma once
// A settings form's pop-up menu over a number: each option a label and the value it stands for. The
// menu shows the option whose value the setting holds, or no option when none matches (a value
// written outside the application stays until the user chooses one). Only the user's choice writes.

#include "PelimorUI/kit/Binding.h"

#include <QComboBox>
#include <utility>
#include <vector>

namespace pelimor {

class PopupMenu : public QComboBox {
    Q_OBJECT
public:
    using Option = std::pair<QString, double>;

    PopupMenu(std::vector<Option> options, Binding<double> setting, QWidget *parent = nullptr);

    /// Shows the option of the setting's current value again.
    void refresh();
    /// What a choice of option `index` does, as the user's click does it.
    void choose(int index);

private:
    std::vector<Option> options_;
    Binding<double> setting_;
};

} // namespace pelimor
