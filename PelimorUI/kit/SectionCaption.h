#pragma once
// A section's caption ("KEEP AWAKE", "LID CLOSED"): upper-case 11 semibold with a little letter
// spacing, in the secondary text colour.

#include <QWidget>

namespace pelimor {

class SectionCaption : public QWidget {
    Q_OBJECT
public:
    explicit SectionCaption(const QString &text, QWidget *parent = nullptr);

    /// The caption as drawn, upper-cased.
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

} // namespace pelimor
