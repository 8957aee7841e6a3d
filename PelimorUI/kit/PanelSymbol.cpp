/*
 * Paints a named system symbol as a fixed-size decoration in a palette colour that is resolved
 * anew on each paint. Its size hint is the size rounded up to whole pixels.
 */
#include "PelimorUI/kit/PanelSymbol.h"

#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"

#include <QPainter>
#include <cmath>

namespace pelimor {

PanelSymbol::PanelSymbol(const QString &name, qreal size, QFont::Weight weight, Color color, QWidget *parent)
    : QWidget(parent), name_(name), size_(size), weight_(weight), color_(color) {
    KitAccessibility::markDecorative(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelSymbol::setName(const QString &name) {
    if (name_ != name) {
        name_ = name;
        update();
    }
}

QSize PanelSymbol::sizeHint() const {
    // A size of 14.5 gives a 15 × 15 hint.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void PanelSymbol::paintEvent(QPaintEvent *) {
    const QColor ink = color_.in(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SystemSymbol::paint(p, name_, QRectF(rect()), ink, weight_);
}

} // namespace pelimor
