// The hint's bubble as it is drawn: beside a panel down a side of the screen, and cut to its outline
// for a screen without a compositor, where the cut must match the drawing exactly or a rim of the
// window's own background shows, or a piece of the bubble goes missing.

#include "PelimorUI/onboarding/MenuBarHintView.h"

#include "PelimorUI/kit/Theme.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace pelimor {
namespace {

using Pointer = MenuBarHintView::Pointer;
using Surface = MenuBarHintView::Surface;

const QRect laptop(0, 0, 1366, 768);

/// The bubble without its texts and logo, on the window's own background, whatever it is cut to.
QImage outline(MenuBarHintView &hint) {
    QImage picture(hint.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    hint.render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::IgnoreMask);
    return picture;
}

TEST(MenuBarHintViewTest, APanelDownASideIsPointedAtFromBesideIt) {
    for (const Pointer pointer : {Pointer::left, Pointer::right}) {
        SCOPED_TRACE(pointer == Pointer::left ? "left" : "right");
        const QRect panel = pointer == Pointer::left ? QRect(0, 448, 48, 320) : QRect(1318, 448, 48, 320);
        MenuBarHintView hint({.pointer = pointer, .inTray = true}, [] {});
        hint.place(panel, laptop);
        EXPECT_EQ(hint.findChild<QLabel *>()->text(), "Pelimor lives over here");
        EXPECT_EQ(hint.width(), 320) << "the bubble, its pointer and the margins";
        if (pointer == Pointer::left) {
            EXPECT_EQ(hint.x(), panel.right() + 1 + 4);
        } else {
            EXPECT_EQ(hint.geometry().right(), panel.left() - 1 - 4);
        }
        EXPECT_EQ(hint.y() + hint.tip(), panel.center().y()) << "the pointer on the panel's foot";

        const QImage picture = outline(hint);
        const int pointerColumn = pointer == Pointer::left ? 6 + 3 : hint.width() - 1 - 6 - 3;
        const auto filled = [&](int y) { return qAlpha(picture.pixel(pointerColumn, y)) > 128; };
        EXPECT_TRUE(filled(hint.tip())) << "the pointer at its tip";
        EXPECT_FALSE(filled(6 + 16)) << "and nowhere else along that side";
        EXPECT_FALSE(filled(hint.height() - 6 - 16));
    }
}

TEST(MenuBarHintViewTest, AShapedBubbleIsCutExactlyToWhatItDraws) {
    const struct {
        Pointer pointer;
        QRect anchor;
    } cases[] = {
        {Pointer::up, QRect(1330, 0, 24, 28)}, // into the corner: the corner drawn square
        {Pointer::down, QRect(600, 724, 24, 44)},   {Pointer::left, QRect(0, 448, 48, 320)},
        {Pointer::right, QRect(1318, 700, 48, 24)}, {Pointer::none, QRect()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pointer));
        MenuBarHintView hint({.pointer = c.pointer, .inTray = true, .surface = Surface::shaped}, [] {});
        hint.place(c.anchor, laptop);
        const QImage picture = outline(hint);
        const QRegion cut = hint.mask();
        ASSERT_FALSE(cut.isEmpty());
        const QRgb bubble = Theme::tooltip.in(&hint).rgb();
        int mismatches = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const bool drawn = picture.pixel(x, y) == bubble;
                mismatches += drawn != cut.contains(QPoint(x, y)) ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0) << "pixels drawn outside the cut or left undrawn inside it";

        EXPECT_FALSE(cut.contains(QPoint(0, 0))) << "the margins are cut away";
        EXPECT_FALSE(cut.contains(QPoint(7, 7))) << "and the rounded corner";
    }
}

} // namespace
} // namespace pelimor
