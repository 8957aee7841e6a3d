#pragma once
// What the settings tabs' tests share: working a switch row as the user does, and writing a tab's
// picture at the width the main window gives its content, light and dark.

#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/window/SwitchRow.h"
#include "tests/support/RendersFolder.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace pelimor::testing {

/// The main window's 940 less its 190 sidebar.
constexpr int tabContentWidth = 750;

/// Lays the tab out at the content width and shows it off screen, so that clicks reach it.
inline void showTab(QWidget &tab) {
    tab.setAttribute(Qt::WA_DontShowOnScreen, true);
    tab.resize(tabContentWidth,
               tab.heightForWidth(tabContentWidth) > 0 ? tab.heightForWidth(tabContentWidth) : 900);
    tab.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

/// A click on the row's switch track, as the user flips it.
inline void flip(SwitchRow *row) {
    ASSERT_NE(row, nullptr);
    PomelixSwitch *toggle = row->toggle();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center().toPoint());
}

/// Writes `<name>-light.png` and `<name>-dark.png` into the renders folder.
inline void renderLightAndDark(QWidget &tab, const QString &name) {
    const QString folder = QString::fromStdString(pelimor::testing::rendersFolder().string());
    QDir().mkpath(folder);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QImage image = PreviewRenderer::grab(&tab, tabContentWidth, 2, scheme);
        ASSERT_FALSE(image.isNull());
        const QString file =
            folder + "/" + name + (scheme == ColorScheme::light ? "-light.png" : "-dark.png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
}

} // namespace pelimor::testing
