#pragma once
// A pill for a step that the controller runs away from the main thread, such as writing an agent's
// hooks: while the step works the pill reads its working text ("Connecting…") and takes no click, so
// a second click cannot ask for the step again. It is as wide as the wider of its two labels either
// way, so that the row around it stays where it is when the step starts and ends. At work it is drawn
// as a plain pill with the secondary text colour at full strength: a dimmed accent pill would make
// the one thing it says hard to read.

#include "PelimorUI/kit/PillButton.h"

namespace pelimor {

class StepButton : public PillButton {
    Q_OBJECT
public:
    StepButton(const QString &text, const QString &workingText, PillButtonStyle style = {},
               QWidget *parent = nullptr);

    /// The working text of a connect step, the same wherever one is shown.
    static QString connectingText() { return QStringLiteral("Connecting…"); }

    bool working() const { return working_; }
    void setWorking(bool working);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QString workingText_;
    bool working_ = false;
};

} // namespace pelimor
