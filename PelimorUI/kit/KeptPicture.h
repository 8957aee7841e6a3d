#pragma once
// A drawing kept as a picture while its widget is on screen. The panel repaints everything each time
// it opens, and large antialiased shapes and laid-out texts give the same pixels every time: they are
// drawn once per size, scale and what the caller names in its key, and copied after that. A window
// that is not shown on screen (the preview renders, at any scale) gets the drawing itself, sharp at
// that scale.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace pelimor {

class KeptPicture {
public:
    /// Draws `draw` (in the widget's own units, from its top left) onto `p` at the origin: from the
    /// kept picture of `size` while `key`, the size, the widget's font and scale stay the same, afresh
    /// when `widget`'s window is not shown on screen. With a `ground`, the one opaque colour known
    /// to lie under the whole picture, the picture is drawn on that colour and copied rather than
    /// blended: the same pixels, for less work.
    void paint(QPainter &p, const QWidget &widget, QSize size, const QString &key,
               const std::function<void(QPainter &)> &draw, std::optional<QColor> ground = std::nullopt);

    /// Whether `widget` is drawn afresh rather than from kept pictures: its window is not shown on
    /// screen.
    static bool drawnAfresh(const QWidget &widget);

private:
    QPixmap picture_;
    QString key_;
    /// The widget's font the picture was drawn with: a drawing that uses it changes with it.
    QFont font_;
};

} // namespace pelimor
