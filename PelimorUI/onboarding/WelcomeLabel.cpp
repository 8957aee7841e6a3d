/*
 * Keeps a theme Color and resolves it for this widget on each paint, writing it into the palette's
 * window and text colours only when it has changed. setColor stores a new one and repaints.
 */
#include "PelimorUI/onboarding/WelcomeLabel.h"

namespace pelimor {

WelcomeLabel::WelcomeLabel(const QString &text, const QFont &font, Color color, QWidget *parent)
    : QLabel(text, parent), color_(color) {
    setFont(font);
    // Plain text format, so the label shows markup characters as written.
    setTextFormat(Qt::PlainText);
}

void WelcomeLabel::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void WelcomeLabel::paintEvent(QPaintEvent *event) {
    const QColor wanted = color_.in(this);
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, wanted);
        colours.setColor(QPalette::Text, wanted);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

} // namespace pelimor
