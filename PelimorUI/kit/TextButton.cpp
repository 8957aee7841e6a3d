/*
 * A bezel-less button whose widget is its label enlarged by hitOutset on every side, with
 * OutsetItem making layouts see only the label. sizeHint adds the outset around labelSize.
 * OutsetItem subtracts it again for the layout and adds it back when setting the widget's
 * geometry, so the clickable area spills past the layout cell. Painting insets the widget
 * rectangle by the outset to find the label, then draws text or a symbol, dimmed when disabled or
 * pressed, with a focus ring just outside the label.
 */
#include "PelimorUI/kit/TextButton.h"

#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QWidgetItem>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

// Sizes and places the label alone; the widget it holds is the label grown by the outset.
class OutsetItem : public QWidgetItem {
public:
    // The outset is equal on all four sides; shrink relies on that by doubling the left and top
    // margins.
    OutsetItem(QWidget *widget, int outset) : QWidgetItem(widget), margins_(outset, outset, outset, outset) {}

    QSize sizeHint() const override { return shrink(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return shrink(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return shrink(QWidgetItem::maximumSize()); }

    // Sizes the label within the cell as a plain widget item does and aligns it. It then gives the
    // widget the label grown by the margins, which may reach outside `rect`.
    void setGeometry(const QRect &rect) override {
        if (isEmpty()) {
            return;
        }
        const QSize hint = sizeHint();
        const QSize most = maximumSize();
        const Qt::Alignment align = alignment();
        QSize size = rect.size();
        size.setWidth(
            std::min(size.width(), (align & Qt::AlignHorizontal_Mask) ? hint.width() : most.width()));
        size.setHeight(
            std::min(size.height(), (align & Qt::AlignVertical_Mask) ? hint.height() : most.height()));
        // Centred along any direction the alignment leaves open, as a plain widget item does.
        Qt::Alignment placed = align;
        if (!(placed & Qt::AlignHorizontal_Mask)) {
            placed |= Qt::AlignHCenter;
        }
        if (!(placed & Qt::AlignVertical_Mask)) {
            placed |= Qt::AlignVCenter;
        }
        const QRect label = QStyle::alignedRect(QApplication::layoutDirection(), placed, size, rect);
        widget()->setGeometry(label.marginsAdded(margins_));
    }

    // Reports the label's rectangle, so the layout reads back the same geometry it set.
    QRect geometry() const override { return widget()->geometry().marginsRemoved(margins_); }

private:
    // Takes the outset off both sides unless the size is the unbounded maximum: a 52 × 28 button
    // hint gives a 40 × 16 item, and nothing drops below zero.
    QSize shrink(const QSize &size) const {
        const int w = size.width() >= QWIDGETSIZE_MAX ? size.width() : size.width() - margins_.left() * 2;
        const int h = size.height() >= QWIDGETSIZE_MAX ? size.height() : size.height() - margins_.top() * 2;
        return {std::max(0, w), std::max(0, h)};
    }

    QMargins margins_;
};

} // namespace

TextButton::TextButton(const QString &text, const QFont &font, Color color, QWidget *parent)
    : QAbstractButton(parent), color_(color) {
    KitAccessibility::setRole(this, QAccessible::Button);
    setText(text);
    setFont(font);
    // Tab focus only, so a click does not move focus; the fixed policy keeps the label at its
    // measured size.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TextButton *TextButton::symbol(const QString &symbolName, qreal size, QFont::Weight weight, Color color,
                               const QString &accessibleName, QWidget *parent) {
    // Empty text and a default font: labelSize and draw take the symbol path because symbolName_
    // is set.
    auto *button = new TextButton(QString(), QFont(), color, parent);
    button->symbolName_ = symbolName;
    button->symbolSize_ = size;
    button->symbolWeight_ = weight;
    button->setAccessibleName(accessibleName);
    return button;
}

void TextButton::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

// Returns a new item each call, for the caller's layout to take.
QLayoutItem *TextButton::layoutItem() {
    return new OutsetItem(this, hitOutset);
}

QSize TextButton::labelSize() const {
    if (!symbolName_.isEmpty()) {
        // A symbol of size 17.5 takes an 18 × 18 label, so its sizeHint is 30 × 30.
        const int side = static_cast<int>(std::ceil(symbolSize_));
        return {side, side};
    }
    const QFontMetricsF metrics(font());
    // Rounded up so a fractional text width or height never clips the label.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text())), std::ceil(metrics.height())).toSize();
}

QSize TextButton::sizeHint() const {
    return labelSize() + QSize(2 * hitOutset, 2 * hitOutset);
}

QSize TextButton::minimumSizeHint() const {
    return sizeHint();
}

void TextButton::paintEvent(QPaintEvent *) {
    const QColor ink = color_.in(this);
    QPainter p(this);
    draw(p, ink);
}

void TextButton::draw(QPainter &p, const QColor &ink) {
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    } else if (isDown()) {
        p.setOpacity(pressedOpacity);
    }
    // The label is the widget shrunk back by the outset, matching the rectangle OutsetItem placed.
    const QRectF label = QRectF(rect()).adjusted(hitOutset, hitOutset, -hitOutset, -hitOutset);
    if (!symbolName_.isEmpty()) {
        SystemSymbol::paint(p, symbolName_, label, ink, symbolWeight_);
    } else {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    if (hasFocus()) {
        // Round the label with room to spare, inside the larger area that takes clicks.
        const qreal room = std::min<qreal>(hitOutset, Theme::focusRingWidth + 2);
        Theme::paintFocusRing(p, this, label.adjusted(-room, -room, room, room), 4);
    }
}

} // namespace pelimor
