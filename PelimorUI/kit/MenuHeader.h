#pragma once
// The top of the panel, and the status card of the Home tab (`card`): the mascot, a short title on
// what the computer is doing, a line on why with the battery and the lid, and how long it has been
// kept awake. While it is kept awake the header sits on a light green wash; in the panel a fine line
// and some space follow it.

#ifndef Q_MOC_RUN
#include "PelimorCore/util/Date.h"
#include <memory>
#endif

#include "PelimorUI/kit/DrawnSpace.h"

#include <QStringList>
#include <QWidget>

namespace pelimor {

class AppModel;
class ThemedText;

class MenuHeader : public QWidget {
    Q_OBJECT
public:
    MenuHeader(AppModel &model, bool card, QWidget *parent = nullptr);
    ~MenuHeader() override;

    /// What the computer is doing now.
    static QString title(const AppModel &model);
    /// Why, with the battery and the lid; later parts are kept unbroken with no-break spaces.
    static QString status(const AppModel &model);
    /// The same as its parts; the line leaves out whole last parts that would need a third line.
    static QStringList statusParts(const AppModel &model);
    /// "0 min" ... "59 min", then "1h 0m".
    static QString awakeFor(TimeInterval seconds);

    QString shownTitle() const;
    QString shownStatus() const;
    /// The status line as drawn at the header's current width.
    QString drawnStatus() const;
    /// The awake-for time shown; empty while it is hidden.
    QString shownAwakeFor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class AwakeFor;

    static constexpr int logoSide = 38;

    /// `first`, then the battery and the lid.
    static QStringList withPower(const AppModel &model, const QString &first);
    void refresh();
    bool awake() const;
    /// Space below the wash: the panel's 12 while awake, none in the card.
    int spaceBelow() const;

    AppModel &model_;
    const bool card_;
    DrawnSpace *logo_; // owned by the row
    ThemedText *title_;
    ThemedText *status_;
    AwakeFor *awakeFor_;
};

} // namespace pelimor
