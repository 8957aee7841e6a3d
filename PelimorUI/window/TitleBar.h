#pragma once
// The strip over the main window's content that carries the tab's title. Clear while the tab sits
// at its top; once the content is scrolled under it, a frosted backing and a hairline along its
// bottom fade in, so the title stays readable over what passes beneath.

#include <QVariantAnimation>
#include <QWidget>

namespace pelimor {

class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString &title, bool scrolled, QWidget *parent = nullptr);

    static constexpr int stripHeight = 52;

    QString title() const { return title_; }
    void setTitle(const QString &title);
    bool scrolled() const { return scrolled_; }
    /// Fades the backing in or out; the first value given at construction shows at once.
    void setScrolled(bool scrolled);
    /// How far the backing and the line are shown, 0 to 1 (mid-fade in between).
    qreal backing() const { return backing_; }
    /// Ends a running fade at its end value, as a picture of the window after it would show.
    void finishFade();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    bool scrolled_;
    qreal backing_;
    QVariantAnimation fade_;
};

} // namespace pelimor
