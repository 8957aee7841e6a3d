#include "PelimorUI/kit/PanelText.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"
#include "tests/support/RenderedImage.h"
#include "tests/views/PanelTestSupport.h"

#include <QFontMetricsF>
#include <QLabel>
#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::drawnOnWindow;
using pelimor::testing::largestDifference;

namespace {

// `widget` at `size` on screen in a window of `scheme` on a mid grey, where antialiased edges show
// any difference in placement.
QImage grabbed(QWidget &widget, QSize size, ColorScheme scheme) {
    return drawnOnWindow(widget, size, scheme, true);
}

// What a plain label of Qt's draws for the same words: the text as it looked before its lines were kept.
QImage labelDrawing(const QString &text, const QFont &font, QColor ink, bool wraps, QSize size,
                    ColorScheme scheme) {
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    label.setWordWrap(wraps);
    label.setAlignment(Qt::AlignLeft | (wraps ? Qt::AlignTop : Qt::AlignVCenter));
    label.setText(text);
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, ink);
    label.setPalette(colours);
    return grabbed(label, size, scheme);
}

} // namespace

// Kept lines draw the panel's texts exactly as the label's own drawing did, on the first paint and
// on later ones, after a change of scheme and of width.
TEST(PanelTextTest, KeptLinesDrawWhatTheLabelDrew) {
    const QString question = QStringLiteral(
        "Claude Code asked for your approval in project0 and is waiting for an answer before it goes on");
    struct Case {
        const char *what;
        PanelText::Lines lines;
        QSize size;
    } cases[] = {
        {"wrapped", PanelText::Lines::wrap, {220, 80}},
        {"wrapped, narrower", PanelText::Lines::wrap, {140, 120}},
        {"wrapped, in less height than it needs", PanelText::Lines::wrap, {140, 20}},
        {"one line, cut with an ellipsis", PanelText::Lines::one, {160, 18}},
        {"one line, in less height than it needs", PanelText::Lines::one, {160, 9}},
    };
    const QFont font = Fonts::system(12);
    for (const Case &c : cases) {
        PanelText text(question, font, Theme::secondary, c.lines);
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(::testing::Message()
                         << c.what << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            const QColor ink = Theme::secondary.resolve(scheme);
            const bool wraps = c.lines == PanelText::Lines::wrap;
            const QString shown =
                wraps ? question : QFontMetricsF(font).elidedText(question, Qt::ElideRight, c.size.width());
            const QImage expected = labelDrawing(shown, font, ink, wraps, c.size, scheme);
            EXPECT_LE(largestDifference(grabbed(text, c.size, scheme), expected), 1);
            EXPECT_LE(largestDifference(grabbed(text, c.size, scheme), expected), 1)
                << "from the kept picture";
        }
    }
}

// A text with a bold part, or a disabled one (a style may etch it), is drawn by the label itself.
TEST(PanelTextTest, RichAndDisabledTextsAreTheLabelsOwn) {
    const QFont font = Fonts::system(12);
    const QSize size(220, 40);
    for (const bool rich : {true, false}) {
        SCOPED_TRACE(rich ? "with a bold part" : "disabled");
        const QString words = rich ? "Run <b>pelimor-hook</b> again" : "Needs a one-time approval";
        PanelText text(words, font, Theme::ink);
        QLabel label;
        label.setFont(font);
        label.setWordWrap(true);
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.setText(words);
        QPalette colours = label.palette();
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            colours.setColor(role, Theme::ink.resolve(ColorScheme::light));
        }
        label.setPalette(colours);
        if (rich) {
            text.setTextFormat(Qt::RichText);
            label.setTextFormat(Qt::RichText);
        } else {
            label.setTextFormat(Qt::PlainText);
            text.setEnabled(false);
            label.setEnabled(false);
        }
        const QImage expected = grabbed(label, size, ColorScheme::light);
        EXPECT_TRUE(grabbed(text, size, ColorScheme::light) == expected);
        EXPECT_TRUE(grabbed(text, size, ColorScheme::light) == expected) << "drawn again";
    }
}

// A text kept as a picture on screen is drawn again when its font changes, not left in the old one.
TEST(PanelTextTest, AKeptTextFollowsAChangeOfFont) {
    const QString words = QStringLiteral("Claude Code is working in project0");
    const QSize size(220, 40);
    PanelText text(words, Fonts::system(12), Theme::secondary);
    const QColor ink = Theme::secondary.resolve(ColorScheme::light);
    EXPECT_LE(largestDifference(grabbed(text, size, ColorScheme::light),
                                labelDrawing(words, Fonts::system(12), ink, true, size, ColorScheme::light)),
              1);
    text.setFont(Fonts::system(15, QFont::DemiBold));
    EXPECT_LE(largestDifference(grabbed(text, size, ColorScheme::light),
                                labelDrawing(words, Fonts::system(15, QFont::DemiBold), ink, true, size,
                                             ColorScheme::light)),
              1);
}
