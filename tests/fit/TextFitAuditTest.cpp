// The audit itself, on small fixtures: it finds a cut label, a squeezed button and a note too short
// for its wrapped text, and passes a row where everything shows whole.

#include "tests/fit/TextFitAudit.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Shows the widget off screen at the given size, then delivers the pending layout requests so
// every child has been placed before textFaults measures it, since the audit needs a root already
// laid out at its final size.
void layOut(QWidget &widget, QSize size) {
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size);
    widget.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

// At 400 × 40 the label and pill get the widths they ask for and the stretch takes the rest, so no
// fault is expected. Fixed at 30 and 20 pixels, the test expects three lines: the label reported
// as cut, the label also too narrow for its minimum size, and the pill's width need.
TEST(TextFitAuditTest, FindsCutTextsAndSqueezedControlsAndPassesWholeOnes) {
    QWidget row;
    auto *line = new QHBoxLayout(&row);
    auto *label = new QLabel(QStringLiteral("Keep the screen on"), &row);
    auto *pill = new PillButton(QStringLiteral("Connect all"), {}, &row);
    line->addWidget(label);
    line->addWidget(pill);
    line->addStretch();
    layOut(row, {400, 40});
    EXPECT_TRUE(textFaults(&row).isEmpty()) << textFaults(&row).join('\n').toStdString();

    label->setFixedWidth(30);
    pill->setFixedWidth(20);
    // Activating the layout applies the fixed widths at once instead of waiting for a posted
    // layout request.
    row.layout()->activate();
    const QStringList faults = textFaults(&row);
    EXPECT_EQ(faults.size(), 3) << faults.join('\n').toStdString(); // the label is also too narrow
    EXPECT_TRUE(faults.join('\n').contains("QLabel \"Keep the screen on\" is cut"));
    EXPECT_TRUE(faults.join('\n').contains("PillButton \"Connect all\" needs"));
}

TEST(TextFitAuditTest, AWrappedTextGivenLessHeightThanItNeedsIsCutAndDroppedPartsAreNot) {
    Note note(Note::Tone::neutral, QStringLiteral("A sentence long enough to wrap onto several lines when "
                                                  "the note is narrow, and every one of them must show."));
    // The note is laid out first and then pinned at 200 × 40, so it cannot grow to the height its
    // wrapped sentence needs at 200 pixels wide; the height-for-width check reports it.
    layOut(note, {200, 40});
    note.setFixedSize(200, 40);
    note.layout()->activate();
    EXPECT_FALSE(textFaults(&note).isEmpty()) << "the note is far too short";

    ThemedText status(QString(), Fonts::system(12), Theme::secondary, ThemedText::Shape::wrap);
    status.setMaximumLines(1);
    // With one line at most and parts joined by a no-break space and a middle dot, parts that do
    // not fit are left out rather than cut, and the audit must not count that as lost text.
    status.setParts(
        {QStringLiteral("Claude Code working"), QStringLiteral("84% on power"), QStringLiteral("lid open")},
        QStringLiteral("\u00A0\u00B7 "));
    layOut(status, {170, 20});
    EXPECT_TRUE(textFaults(&status).isEmpty()) << textFaults(&status).join('\n').toStdString();
    // Proves the empty fault list above comes from dropped parts, not from all three parts fitting
    // in 170 pixels.
    EXPECT_LT(status.shownText(status.width()).size(), status.text().size()) << "parts were left out";
}
