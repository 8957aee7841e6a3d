#pragma once
// A text drawn the way QPainter::drawText(rect, flags, text) draws it, with its lines laid out once
// and kept. Drawing text lays it out and shapes it again each time, and a control that draws its
// label on every paint (a switch, on each step of its slide) draws the same words over and over;
// kept lines give the same pixels for a fraction of the work. The lines are laid out again only when
// the words, the painter's font, the direction or the width changes.

#include <QFont>
#include <QString>
#include <QTextLayout>

#ifndef Q_MOC_RUN
#include <memory>
#endif

class QPainter;
class QRectF;

namespace pelimor {

class KeptText {
public:
    KeptText();
    ~KeptText();
    KeptText(const KeptText &) = delete;
    KeptText &operator=(const KeptText &) = delete;

    /// Draws `text` in `rect` with the painter's font and pen, as `painter.drawText(rect, flags,
    /// text)` does. Flags it does not reproduce (mnemonics, justification, tab stops, a decorated
    /// font, ...) are passed to the painter unchanged.
    void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text);

    /// Whether the last draw came from lines laid out by an earlier one.
    bool wasKept() const { return wasKept_; }

private:
    bool lay(const QPainter &painter, const QString &text, Qt::LayoutDirection direction, bool singleLine,
             qreal lineWidth);

    std::unique_ptr<QTextLayout> layout_;
    QString text_;
    QFont font_;
    int dpi_ = 0;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
    bool singleLine_ = false;
    qreal lineWidth_ = -1;
    qreal leading_ = 0;
    bool wasKept_ = false;
};

} // namespace pelimor
