#pragma once
// A text of the welcome screen in one of the palette's colours, drawn in the light or dark value in
// force where it is shown (a plain label would keep the application palette's colour).

#include "PelimorUI/kit/Color.h"

#include <QLabel>

namespace pelimor {

class WelcomeLabel : public QLabel {
public:
    WelcomeLabel(const QString &text, const QFont &font, Color color, QWidget *parent = nullptr);

    void setColor(Color color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Color color_;
};

} // namespace pelimor
