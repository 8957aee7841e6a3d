#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/views/PanelTestSupport.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

int maxAlpha(const QImage &image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, qAlpha(image.pixel(x, y)));
        }
    }
    return most;
}

// The button drawn while the mouse holds it down, and after it is let go.
std::pair<QImage, QImage> pressedAndReleased(QAbstractButton &button) {
    button.show();
    const QPoint middle = button.rect().center();
    QTest::mousePress(&button, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(button.isDown());
    const QImage pressed = PreviewRenderer::grab(&button, button.width(), 2, ColorScheme::light);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, middle);
    const QImage released = PreviewRenderer::grab(&button, button.width(), 2, ColorScheme::light);
    return {pressed, released};
}

} // namespace

TEST(ButtonsTest, PillButtonsDrawAtThreeQuartersOpacityWhilePressed) {
    for (const bool prominent : {true, false}) {
        SCOPED_TRACE(prominent);
        PillButton button("Connect all 3", {.prominent = prominent});
        button.resize(button.sizeHint());
        const auto [pressed, released] = pressedAndReleased(button);
        const QPoint fill(8, pressed.height() / 2); // inside the capsule, left of the text
        EXPECT_EQ(qAlpha(released.pixel(fill)), 255);
        EXPECT_NEAR(qAlpha(pressed.pixel(fill)), 191, 1);
        EXPECT_EQ(released.pixel(fill),
                  (prominent ? Theme::pomelix : Theme::surface).resolve(ColorScheme::light).rgba());
    }
}

// A pill the keyboard has reached shows a ring on its edge, the green prominent one as the plain one.
TEST(ButtonsTest, AFocusedPillShowsItsRingWhateverItsFill) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool prominent : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (prominent ? "prominent" : "plain")
                                              << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            PillButton button("Connect", {.prominent = prominent});
            // On the capsule's top edge, left of the label.
            const QPoint edge(int(PillButton::horizontalPadding), 1);
            EXPECT_GE(pelimor::testing::focusChangeAt(button, edge, scheme), 48);
        }
    }
}

TEST(ButtonsTest, TextButtonsDrawAtSixtyPercentWhilePressed) {
    TextButton button("See all", Fonts::system(12), Theme::pomelixDeep);
    button.resize(button.sizeHint());
    const auto [pressed, released] = pressedAndReleased(button);
    EXPECT_EQ(maxAlpha(released), 255);
    EXPECT_NEAR(maxAlpha(pressed), 153, 1);
}

TEST(ButtonsTest, PillSizeIsTheLabelWithItsPadding) {
    PillButton plain("Set up", {.prominent = false});
    const QFontMetricsF metrics(plain.labelFont());
    EXPECT_EQ(plain.sizeHint().width(), std::ceil(metrics.horizontalAdvance("Set up")) + 26);
    EXPECT_EQ(plain.sizeHint().height(), std::ceil(metrics.height()) + 12);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Name), "Set up");
}

TEST(ButtonsTest, ATextButtonTakesClicksAroundItsLabelWhileTheLayoutPlacesTheLabel) {
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto *button = new TextButton("Quit", Fonts::system(12), Theme::body, &row);
    layout->addItem(button->layoutItem());
    layout->addStretch();
    row.resize(200, 60);
    row.show();
    layout->activate();

    const QSize label = button->labelSize();
    // The label sits where the layout put it: at the margin, centred in the row's height.
    EXPECT_EQ(button->geometry().left() + TextButton::hitOutset, 20);
    // Centred: half a pixel of an odd leftover may go either way, whichever the UI font's height.
    EXPECT_NEAR(button->geometry().top() + TextButton::hitOutset, 20 + (20 - label.height()) / 2.0, 0.5);
    EXPECT_EQ(button->geometry().size(), label + QSize(12, 12));
    EXPECT_EQ(layout->itemAt(0)->geometry().size(), label);

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // 4 left of and above the label's corner: outside the label, inside the enlarged area.
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(TextButton::hitOutset - 4, TextButton::hitOutset - 4));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ButtonsTest, ASymbolButtonCarriesItsAccessibleName) {
    std::unique_ptr<TextButton> dismiss(
        TextButton::symbol("xmark", 10, QFont::DemiBold, Theme::secondary, "Dismiss"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(dismiss.get());
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "Dismiss");
    const QImage image = PreviewRenderer::grab(dismiss.get(), dismiss->sizeHint().width(), 2);
    EXPECT_EQ(maxAlpha(image), 255); // the symbol is drawn, not blank
}
