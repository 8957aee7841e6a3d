#pragma once
// A switch row of the settings forms: the label (a `LabeledText`, or one line of text) at the leading
// edge and the application's own switch, in its regular size, at the trailing edge. The switch reads
// and writes the setting through its binding; a disabled row greys label and switch alike.

#include "PelimorUI/kit/Binding.h"

#include <QWidget>

namespace pelimor {

class PomelixSwitch;

class SwitchRow : public QWidget {
    Q_OBJECT
public:
    /// Labelled by a title over a hint.
    SwitchRow(const QString &title, const QString &hint, Binding<bool> setting, QWidget *parent = nullptr);
    /// Labelled by one line of text.
    SwitchRow(const QString &title, Binding<bool> setting, QWidget *parent = nullptr);

    PomelixSwitch *toggle() const { return switch_; }
    QString title() const { return title_; }
    /// Reads the setting again.
    void refresh();

private:
    void build(QWidget *label, Binding<bool> setting);

    QString title_;
    PomelixSwitch *switch_ = nullptr;
};

} // namespace pelimor
