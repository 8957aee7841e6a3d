#pragma once
// A system symbol drawn in a palette colour at a fixed size, as a decoration beside a text.

#include "PelimorUI/kit/Color.h"

#include <QFont>
#include <QWidget>

namespace pelimor {

class PanelSymbol : public QWidget {
    Q_OBJECT
public:
    PanelSymbol(const QString &name, qreal size, QFont::Weight weight, Color color,
                QWidget *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    qreal size_;
    QFont::Weight weight_;
    Color color_;
};

} // namespace pelimor
