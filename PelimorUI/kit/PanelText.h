#pragma once
// A text of the panel in one of the palette's colours, resolved where it is drawn so that it follows
// the light or dark scheme in force. It either wraps onto as many lines as it needs (questions,
// explanations, notes: never cut) or keeps to one line and ends in "…" when the width runs out.

#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/CoreText.h"

#include <QLabel>

namespace pelimor {

class PanelText : public QLabel {
    Q_OBJECT
public:
    enum class Lines { wrap, one };

    /// Plain text; `Qt::RichText` may be set afterwards for a text with a bold part.
    PanelText(const QString &text, const QFont &font, Color color, Lines lines = Lines::wrap,
              QWidget *parent = nullptr);

    void setColor(Color color);
    Color color() const { return color_; }
    Lines lines() const { return lines_; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// Whether the label's own drawing is the painter's text in the contents box: plain text, no
    /// frame, indent, buddy or text interaction, enabled (a style may etch a disabled text).
    bool drawsPlainBox() const;

    Color color_;
    Lines lines_;
};

} // namespace pelimor
