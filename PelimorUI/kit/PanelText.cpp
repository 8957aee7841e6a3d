#include "PelimorUI/kit/PanelText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

PanelText::PanelText(const QString &text, const QFont &font, Color color, Lines lines, QWidget *parent)
    : QLabel(parent), color_(color), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Inside a button a label would take the button's text role; it draws in its own colour always.
    setForegroundRole(QPalette::WindowText);
    if (lines_ == Lines::wrap) {
        setWordWrap(true);
        // Free to shrink below its own guess of a height, so that layouts take its height for the width
        // it gets rather than that guess.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
}

void PanelText::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

QSize PanelText::minimumSizeHint() const {
    if (lines_ == Lines::one) {
        // Room for the "…" alone: the row decides the width and the text gives way.
        return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
    }
    // A wrapping label's own minimum is its text at the width of its longest word, far taller than it
    // ever is: the layouts would keep that much room for it. Its height comes from its width instead.
    return {QLabel::minimumSizeHint().width(), static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

bool PanelText::drawsPlainBox() const {
    return textFormat() == Qt::PlainText && isEnabled() && frameWidth() == 0 && indent() < 0 && !buddy() &&
           focusPolicy() == Qt::NoFocus && !(textInteractionFlags() & ~Qt::LinksAccessibleByMouse) &&
           !openExternalLinks();
}

void PanelText::paintEvent(QPaintEvent *event) {
    const QColor ink = color_.in(this);
    if (lines_ == Lines::one) {
        QPainter p(this);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width()));
        return;
    }
    // The label draws with its palette; bring it to the scheme in force before it does. Only a real
    // change touches the palette, so this settles after one pass.
    if (palette().color(QPalette::WindowText) != ink || palette().color(QPalette::ButtonText) != ink) {
        QPalette colours = palette();
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            colours.setColor(role, ink);
        }
        setPalette(colours);
    }
    if (!drawsPlainBox()) {
        QLabel::paintEvent(event);
        return;
    }
    // What the label itself draws for a plain text.
    QPainter p(this);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs |
                      (text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(box), flags, text());
}

} // namespace pelimor
