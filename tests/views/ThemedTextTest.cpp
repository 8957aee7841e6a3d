#include "PelimorUI/kit/ThemedText.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"
#include "tests/support/RenderedImage.h"
#include "tests/views/PanelTestSupport.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::drawnOnWindow;
using pelimor::testing::largestDifference;

namespace {

const QColor ground(0x80, 0x80, 0x80);

// `widget` at `size` in a window of `scheme` on a mid grey, where antialiased edges show any
// difference in placement.
QImage grabbed(QWidget &widget, QSize size, ColorScheme scheme) {
    return drawnOnWindow(widget, size, scheme, false, ground);
}

// What a plain label of Qt's draws for the same words in the same colour.
QImage labelDrawing(const QString &text, const QFont &font, QColor ink, bool wraps, Qt::Alignment alignment,
                    QSize size, ColorScheme scheme) {
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    label.setWordWrap(wraps);
    label.setAlignment(alignment);
    label.setText(text);
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, ink);
    label.setPalette(colours);
    return grabbed(label, size, scheme);
}

// A widget that paints what `draw` paints, to grab the way a text is grabbed.
class Painted : public QWidget {
public:
    explicit Painted(std::function<void(QPainter &)> draw) : draw_(std::move(draw)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        draw_(p);
    }

private:
    std::function<void(QPainter &)> draw_;
};

} // namespace

// Wrapped and cut texts draw what Qt's own label draws for the same words, in the colour of the
// scheme in force, and follow a change of scheme.
TEST(ThemedTextTest, DrawsWhatAPlainLabelDrawsInTheSchemesColour) {
    const QString question = QStringLiteral(
        "Claude Code asked for your approval in project0 and is waiting for an answer before it goes on");
    struct Case {
        const char *what;
        ThemedText::Shape shape;
        QSize size;
    } cases[] = {
        {"wrapped", ThemedText::Shape::wrap, {220, 80}},
        {"wrapped, narrower", ThemedText::Shape::wrap, {140, 120}},
        {"wrapped, in less height than it needs", ThemedText::Shape::wrap, {140, 20}},
        {"one line, cut with an ellipsis", ThemedText::Shape::line, {160, 18}},
        {"one line, in less height than it needs", ThemedText::Shape::line, {160, 9}},
    };
    const QFont font = Fonts::system(12);
    for (const Case &c : cases) {
        ThemedText text(question, font, Theme::secondary, c.shape);
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            SCOPED_TRACE(::testing::Message()
                         << c.what << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            const bool wraps = c.shape == ThemedText::Shape::wrap;
            const QString shown =
                wraps ? question : QFontMetricsF(font).elidedText(question, Qt::ElideRight, c.size.width());
            const QImage expected =
                labelDrawing(shown, font, Theme::secondary.resolve(scheme), wraps,
                             Qt::AlignLeft | (wraps ? Qt::AlignTop : Qt::AlignVCenter), c.size, scheme);
            EXPECT_EQ(largestDifference(grabbed(text, c.size, scheme), expected), 0);
        }
    }
}

// A text with a bold part is drawn by the label itself, in the scheme's colour.
TEST(ThemedTextTest, ARichTextIsTheLabelsOwnDrawing) {
    const QFont font = Fonts::system(12);
    const QSize size(220, 40);
    const QString words = QStringLiteral("Run <b>pelimor-hook</b> again");
    ThemedText text(words, font, Theme::ink);
    text.setTextFormat(Qt::RichText);
    QLabel label;
    label.setFont(font);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setTextFormat(Qt::RichText);
    label.setText(words);
    QPalette colours = label.palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        colours.setColor(role, Theme::ink.resolve(ColorScheme::dark));
    }
    label.setPalette(colours);
    EXPECT_EQ(
        largestDifference(grabbed(text, size, ColorScheme::dark), grabbed(label, size, ColorScheme::dark)),
        0);
}

// A tabular figure sets its digits in equal cells: "11" and "88" take the same width, and a figure
// aligned to the trailing edge ends there. Disabled, it is drawn at half strength.
TEST(ThemedTextTest, TabularFiguresKeepTheirWidthAndADisabledTextIsGreyed) {
    const QFont font = Fonts::system(13, QFont::DemiBold);
    ThemedText ones(QStringLiteral("11%"), font, Theme::ink, ThemedText::Shape::tabular);
    ThemedText eights(QStringLiteral("88%"), font, Theme::ink, ThemedText::Shape::tabular);
    EXPECT_EQ(ones.sizeHint(), eights.sizeHint());
    EXPECT_EQ(ones.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    const QSize size(80, ones.sizeHint().height());
    const QColor ink = Theme::ink.resolve(ColorScheme::light);
    const QFontMetricsF metrics(font);
    const auto expected = [&](qreal opacity) {
        Painted reference([&](QPainter &p) {
            p.setOpacity(opacity);
            p.setPen(ink);
            p.setFont(font);
            const qreal baseline = (size.height() - metrics.height()) / 2 + metrics.ascent();
            Fonts::drawTabular(p, QPointF(size.width() - Fonts::tabularWidth(font, "88%"), baseline), "88%");
        });
        return grabbed(reference, size, ColorScheme::light);
    };
    eights.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(largestDifference(grabbed(eights, size, ColorScheme::light), expected(1)), 0);
    eights.setEnabled(false);
    EXPECT_EQ(largestDifference(grabbed(eights, size, ColorScheme::light), expected(0.5)), 0);
}

// A wrapping text of parts with a maximum of lines leaves whole trailing parts out, never a separator
// at the end, and is as tall as the lines it shows; what it leaves out that way is not a loss.
TEST(ThemedTextTest, PartsThatDoNotFitTheMaximumLinesAreLeftOutWhole) {
    const QString separator = QStringLiteral("\u00A0\u00B7 ");
    const QStringList parts = {QStringLiteral("Claude Code working in shop-api"),
                               QStringLiteral("Codex waiting in web"), QStringLiteral("84% on power"),
                               QStringLiteral("lid open")};
    const QFont font = Fonts::system(12);
    const int lineHeight = QFontMetrics(font).height();
    struct Case {
        int maximumLines;
        int width;
        bool allShown;
    } cases[] = {{1, 600, true}, {1, 200, false}, {2, 200, false}, {0, 200, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maximumLines << " lines at " << c.width);
        ThemedText status(QString(), font, Theme::secondary);
        status.setMaximumLines(c.maximumLines);
        status.setParts(parts, separator);
        EXPECT_EQ(status.text(), parts.join(separator));
        const QString shown = status.shownText(c.width);
        EXPECT_EQ(shown == status.text(), c.allShown) << shown.toStdString();
        EXPECT_FALSE(shown.endsWith(separator.trimmed()));
        EXPECT_TRUE(status.text().startsWith(shown));
        if (c.maximumLines > 0) {
            EXPECT_LE(status.heightForWidth(c.width),
                      c.maximumLines * QFontMetrics(font).lineSpacing() + lineHeight / 2);
        }
        status.resize(c.width, status.heightForWidth(c.width));
        EXPECT_FALSE(status.losesText());
    }
}

// A line reports a cut only when its words are wider than the room it got, and a wrapping text
// only when it got less height than its width needs.
TEST(ThemedTextTest, LosesTextOnlyWhenCut) {
    const QFont font = Fonts::system(12);
    ThemedText line(QStringLiteral("Claude Code is working in project0"), font, Theme::ink,
                    ThemedText::Shape::line);
    line.resize(line.sizeHint());
    EXPECT_FALSE(line.losesText());
    line.resize(line.sizeHint().width() / 2, line.sizeHint().height());
    EXPECT_TRUE(line.losesText());

    ThemedText paragraph(
        QStringLiteral("A sentence long enough to wrap onto several lines when it is narrow"), font,
        Theme::ink);
    paragraph.resize(120, paragraph.heightForWidth(120));
    EXPECT_FALSE(paragraph.losesText());
    paragraph.resize(120, QFontMetrics(font).height());
    EXPECT_TRUE(paragraph.losesText());
}

// On the font's whole-pixel lines a text is that many rounded line spacings less one leading high
// (however many lines the painter's rule would give it), its lines drawn one spacing apart; on the
// painter's rule it is as high as a plain label. One line alone is the font's rounded height.
TEST(ThemedTextTest, OnTheFontsLinesEachLineTakesOneRoundedSpacing) {
    const QFont font = Fonts::system(15, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QString words = QStringLiteral("Pelimor keeps awake");
    // Narrow enough that each word takes a line of its own.
    const int narrow = std::max({metrics.horizontalAdvance(QStringLiteral("Pelimor")),
                                 metrics.horizontalAdvance(QStringLiteral("keeps")),
                                 metrics.horizontalAdvance(QStringLiteral("awake"))}) +
                       2;
    struct Case {
        int width;
        int maximumLines;
        int lines;
    } cases[] = {{400, 0, 1}, {narrow, 0, 3}, {narrow, 2, 2}, {narrow, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " wide, at most " << c.maximumLines << " lines");
        ThemedText text(words, font, Theme::ink);
        text.setLineBox(ThemedText::LineBox::font);
        text.setMaximumLines(c.maximumLines);
        EXPECT_EQ(text.heightForWidth(c.width), c.lines * metrics.lineSpacing() - metrics.leading());

        if (c.maximumLines == 0) {
            QLabel label(words);
            label.setFont(font);
            label.setWordWrap(true);
            ThemedText painter(words, font, Theme::ink);
            EXPECT_EQ(painter.heightForWidth(c.width), label.heightForWidth(c.width));
        }

        const QSize size(c.width, text.heightForWidth(c.width) + 6);
        const QColor ink = Theme::ink.resolve(ColorScheme::light);
        Painted reference([&](QPainter &p) {
            p.setPen(ink);
            p.setFont(font);
            const QStringList each =
                c.lines == 1 && c.width > narrow ? QStringList{words} : words.split(' ').first(c.lines);
            for (int i = 0; i < each.size(); ++i) {
                QTextLayout line(each[i], font);
                line.beginLayout();
                line.createLine().setLineWidth(c.width);
                line.endLayout();
                line.draw(&p, QPointF(0, i * metrics.lineSpacing()));
            }
        });
        EXPECT_EQ(largestDifference(grabbed(text, size, ColorScheme::light),
                                    grabbed(reference, size, ColorScheme::light)),
                  0);
    }

    ThemedText line(words, font, Theme::ink, ThemedText::Shape::line);
    line.setLineBox(ThemedText::LineBox::font);
    EXPECT_EQ(line.sizeHint().height(), metrics.height());
    EXPECT_EQ(line.minimumSizeHint().height(), metrics.height());
}
