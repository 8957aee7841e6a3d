#pragma once
// A standard push button of the welcome screen, in the palette's light or dark values where it is
// shown rather than the application palette's.

#include <QPushButton>

namespace pelimor {

class WelcomeButton : public QPushButton {
public:
    explicit WelcomeButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelimor
