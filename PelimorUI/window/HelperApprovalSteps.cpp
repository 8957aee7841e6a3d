/*
 * Builds the approval card as a padded column of wrapping texts taken from lines(), then paints a
 * rounded, bordered surface behind them. The first line is set semibold as the heading, the last
 * in the secondary colour as an aside, and the lines between in plain ink.
 */
#include "PelimorUI/window/HelperApprovalSteps.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormStyle.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

QStringList HelperApprovalSteps::lines() {
    return {
        "In the password prompt:",
        "1. Check that it asks to register Pelimor's helper.",
        "2. Enter an administrator's password and confirm.",
        "3. Come back here. The status changes to Ready to use.",
        "This doesn't open Pelimor at login. The system asks once, because the helper runs with system "
        "rights.",
    };
}

HelperApprovalSteps::HelperApprovalSteps(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(lineSpacing);
    const QStringList texts = lines();
    // With the five lines above, index 0 is the heading and index 4 the aside; a one-line list
    // would make that single line both heading and aside.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const bool heading = i == 0;
        const bool aside = i == texts.size() - 1;
        column->addWidget(
            new ThemedText(texts[i], FormStyle::callout(heading ? QFont::DemiBold : QFont::Normal),
                           aside ? Theme::secondary : Theme::ink, ThemedText::Shape::wrap, this));
    }
}

void HelperApprovalSteps::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::cardBorder.in(this), 1));
    p.setBrush(Theme::surface.in(this));
    // Insetting the rectangle by half a pixel centres the 1-pixel border on whole pixels, so the
    // stroke stays crisp and fully inside the widget.
    p.drawPath(ContinuousCorners::path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

} // namespace pelimor
