#pragma once
// A setting's row: its `LabeledText` at the leading edge and its control at the trailing edge, kept at
// the control's natural size, with at least 12 of space between them. The control's own label is
// not shown; the row's title names it for assistive technologies.

#include <QWidget>

namespace pelimor {

class LabeledText;

class SettingRow : public QWidget {
    Q_OBJECT
public:
    /// The row takes `control` as its child.
    SettingRow(const QString &title, const QString &hint, QWidget *control, QWidget *parent = nullptr);

    static constexpr int spacing = 12;
    static constexpr int minimumGap = 12;

    LabeledText *label() const { return label_; }
    QWidget *control() const { return control_; }

private:
    LabeledText *label_;
    QWidget *control_;
};

} // namespace pelimor
