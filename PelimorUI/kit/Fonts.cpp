#include "PelimorUI/kit/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

qreal digitCell(const QFontMetricsF &metrics) {
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    return widest;
}

} // namespace

QFont Fonts::system(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QFont Fonts::caption() {
    QFont font = system(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, captionLetterSpacing);
    return font;
}

qreal Fonts::tabularWidth(const QFont &font, const QString &text) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (const QChar c : text) {
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    }
    return width;
}

void Fonts::drawTabular(QPainter &painter, const QPointF &origin, const QString &text) {
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(metrics);
    qreal x = origin.x();
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            painter.drawText(QPointF(x + (cell - advance) / 2, origin.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, origin.y()), QString(c));
            x += advance;
        }
    }
}

Fonts::Tabular::Tabular() = default;
Fonts::Tabular::~Tabular() = default;

void Fonts::Tabular::draw(QPainter &painter, const QPointF &origin, const QString &text) {
    const QFont &font = painter.font();
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen || font.underline() || font.overline() ||
        font.strikeOut()) {
        drawTabular(painter, origin, text);
        return;
    }
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if (text != text_ || font != font_ || dpi != dpi_ || direction != direction_ || characters_.empty()) {
        text_ = text;
        font_ = font;
        dpi_ = dpi;
        direction_ = direction;
        const QFontMetricsF metrics(font);
        cell_ = digitCell(metrics);
        characters_.clear();
        for (const QChar c : text) {
            Character character{.digit = c.isDigit(), .advance = metrics.horizontalAdvance(c)};
            // One character on a line of its own, shaped as the painter shapes a text at a point.
            character.layout = std::make_unique<QTextLayout>(QString(c), font);
            character.layout->setCacheEnabled(true);
            QTextOption option;
            option.setTextDirection(direction);
            character.layout->setTextOption(option);
            character.layout->beginLayout();
            QTextLine line = character.layout->createLine();
            line.setLineWidth(0x01000000);
            line.setPosition(QPointF(0, 0));
            character.layout->endLayout();
            characters_.push_back(std::move(character));
        }
    }
    // The same places as drawTabular's, each line lifted by its ascent so its baseline is the origin's.
    qreal x = origin.x();
    for (const Character &character : characters_) {
        const QTextLine line = character.layout->lineAt(0);
        const qreal top = origin.y() - line.ascent();
        if (character.digit) {
            line.draw(&painter, QPointF(x + (cell_ - character.advance) / 2, top));
            x += cell_;
        } else {
            line.draw(&painter, QPointF(x, top));
            x += character.advance;
        }
    }
}

} // namespace pelimor
