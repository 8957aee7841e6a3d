#pragma once
// The tray icon's picture for one `MenuBarGlyph` value: the mascot fruit, filled with a hollow ring
// round its pit while a mode keeps the computer awake, an outline with a closed eye when nothing
// does; then the letters of the modes that are on, "!" when an agent needs the user, or two pause
// bars when keeping awake is held back. 18 high, drawn in black as a mask image whose ink the tray
// may recolour, at whatever resolution it is drawn; or in a given ink, with a thin edge of another
// colour round every shape where the tray's own colour is not known.
//
// Each value's image is made once and kept for the life of the process (16 values at most), so the
// tray asks for it on every change of state at the price of a table lookup. Main thread only.

#include "PelimorApp/MenuBarGlyph.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace pelimor {

class MenuBarGlyphImage {
public:
    /// The image of `glyph`, made on first use and then the same object every time.
    static const MenuBarGlyphImage &of(const MenuBarGlyph &glyph);

    /// "!" when an agent needs the user and a mode is on; none while paused; otherwise "M" for
    /// Manual mode followed by "A" for Agent mode.
    static QString letters(const MenuBarGlyph &glyph);

    /// The glyph's font: the UI font at 10 bold with 0.2 of letter spacing.
    static QFont textFont();

    static constexpr qreal height = 18;

    const MenuBarGlyph &glyph() const { return glyph_; }
    /// Width and height in device-independent pixels.
    QSizeF size() const { return size_; }
    QString accessibleDescription() const { return description_; }
    bool filled() const;
    bool drawsPauseBars() const;

    /// Draws the image with its top left at `origin`, black parts in `ink`, edged in `edge` when
    /// given (the edge reaches outside the image's size by `edgeWidth` device pixels). Without an
    /// active painter nothing is drawn and the result is false.
    bool draw(QPainter *painter, const QPointF &origin = {}, const QColor &ink = Qt::black,
              const std::optional<QColor> &edge = std::nullopt) const;

    /// The edge's width in device pixels at `scale` pixels per unit: about three quarters of a unit,
    /// and never less than a whole pixel, so that it shows on a small tray icon.
    static int edgeWidth(qreal scale);

    /// The image at `scale` pixels per unit on a transparent background.
    QImage toImage(qreal scale, const QColor &ink = Qt::black) const;

    /// An icon that draws the glyph at any size asked for, fitted inside it with room for the edge;
    /// marked as a mask image when it has no edge.
    QIcon icon(const QColor &ink = Qt::black, const std::optional<QColor> &edge = std::nullopt) const;

    MenuBarGlyphImage(const MenuBarGlyphImage &) = delete;
    MenuBarGlyphImage &operator=(const MenuBarGlyphImage &) = delete;

private:
    explicit MenuBarGlyphImage(const MenuBarGlyph &glyph);

    void drawInBlack(QPainter &painter) const;

    MenuBarGlyph glyph_;
    QString letters_;
    QSizeF size_;
    QString description_;
};

} // namespace pelimor
