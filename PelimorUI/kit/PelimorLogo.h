#pragma once
// The mascot: a halved pomelix fruit in four layers from skin to flesh, a leaf, and a brown pit
// with a face whose eye is open while the computer is kept awake and closed while it may sleep.
// Its colours are its own and stay the same in the dark scheme. Decorative: it has no accessible
// name and takes no clicks.

#include <QWidget>

namespace pelimor {

class PelimorLogo : public QWidget {
    Q_OBJECT
public:
    PelimorLogo(bool awake, qreal size, QWidget *parent = nullptr);

    bool awake() const { return awake_; }
    void setAwake(bool awake);
    qreal logoSize() const { return size_; }

    /// Draws the mascot filling the square `square` (its shorter side if not square).
    static void paint(QPainter &painter, const QRectF &square, bool awake);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool awake_;
    qreal size_;
};

} // namespace pelimor
