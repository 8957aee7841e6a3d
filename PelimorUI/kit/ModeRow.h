#pragma once
// The head row of a keep-awake mode: its name, a line on what it does and its switch; under it,
// only while the mode is on, the mode's own controls. The row keeps no state: the owner calls
// `refresh()` whenever the controller changes, and the switch and the controls follow what the
// controller holds, not the flip itself.

#include <QWidget>
#ifndef Q_MOC_RUN
#include <functional>
#endif

class QVBoxLayout;

namespace pelimor {

class PomelixSwitch;
class ThemedText;

class ModeRow : public QWidget {
    Q_OBJECT
public:
    /// Fills the controls' column (10 apart); called each time the mode turns on. Without one the
    /// row is the head alone and its owner lays out the mode's controls itself.
    using PanelBuilder = std::function<void(QWidget *panel, QVBoxLayout *column)>;

    ModeRow(const QString &title, const QString &subtitle, std::function<bool()> isOn,
            std::function<void(bool)> set, PanelBuilder panel, QWidget *parent = nullptr);

    /// Reads `isOn` again: the switch's position, and the controls built or dropped.
    void refresh();

    PomelixSwitch *modeSwitch() const { return switch_; }
    /// The controls while the mode is on; null while it is off, and always without a builder.
    QWidget *panel() const { return panel_; }

private:
    std::function<bool()> isOn_;
    PanelBuilder build_;
    PomelixSwitch *switch_;
    QVBoxLayout *column_;
    QWidget *panel_ = nullptr;
};

} // namespace pelimor
