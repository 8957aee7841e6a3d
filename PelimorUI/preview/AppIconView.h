#pragma once
// The application icon: the awake mascot on a white rounded square with a faint outline and a soft
// shadow, drawn on a 1024-unit transparent canvas and scaled to each icon size.

#include <QWidget>

namespace pelimor {

class AppIconView : public QWidget {
    Q_OBJECT
public:
    explicit AppIconView(QWidget *parent = nullptr);

    static constexpr qreal canvas = 1024;

    /// Draws the icon on a `canvas`-sized square at the painter's origin.
    static void paint(QPainter &painter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelimor
