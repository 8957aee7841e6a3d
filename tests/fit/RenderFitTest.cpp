// Every panel, window and welcome scenario drawn with each of the common desktop UI fonts: no text
// may be lost (cut, or ended with an ellipsis where it must show whole, or reaching past the page
// that scrolls it), no control's content may run past its bounds, and no status line may end in a
// separator. The screen's scale comes from the
// environment (QT_SCALE_FACTOR), so the same check runs at scale 1 and 2.

#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"
#include "tests/fit/TextFitAudit.h"

#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

class RenderFitTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        saved_ = QApplication::font();
        QFont font(QString::fromLatin1(GetParam()));
        font.setPointSizeF(saved_.pointSizeF());
        QApplication::setFont(font);
        const QString family = QFontInfo(QApplication::font()).family();
        ASSERT_EQ(family.toStdString(), std::string(GetParam()))
            << "the font is missing: scripts/install-deps installs it";
    }
    void TearDown() override { QApplication::setFont(saved_); }

    /// Draws `view` as the renders do and collects its faults under `name`.
    void check(QWidget &view, qreal width, const std::string &name) {
        const QImage picture = PreviewRenderer::grab(&view, width, scale(), std::nullopt, 100);
        ASSERT_FALSE(picture.isNull()) << name;
        // Kept for a look by eye when a folder is named.
        if (const QString folder = qEnvironmentVariable("PELIMOR_FIT_RENDERS"); !folder.isEmpty()) {
            QString file = QString::fromStdString(name);
            file.replace(QLatin1Char(' '), QLatin1Char('-'));
            picture.save(folder + QLatin1Char('/') +
                         QString::fromLatin1(GetParam()).remove(QLatin1Char(' ')) + QLatin1Char('-') + file +
                         QStringLiteral("@") + QString::number(scale()) + QStringLiteral(".png"));
        }
        for (const QString &fault : textFaults(&view)) {
            ADD_FAILURE() << GetParam() << " at scale " << scale() << ", " << name << ": "
                          << fault.toStdString();
        }
    }

    static qreal scale() {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? screen->devicePixelRatio() : 1;
    }

private:
    QFont saved_;
};

TEST_P(RenderFitTest, EveryScenarioShowsItsTextsWhole) {
    AppHarness h({.isDevRun = true});
    AppModel &model = h.start();
    const Date now = PreviewRenderer::sampleClock(model, h.now());
    for (const Scenarios::Menu &menu : Scenarios::menus(now)) {
        PreviewStage::stage(model, menu.state);
        MenuView view(model, nullptr, false);
        check(view, PreviewRenderer::panelWidth, "menu-" + menu.name);
    }
    // The windows at their first size, at their least, and in the tiles a tiling window manager gives
    // them, narrower and shorter than that (the pages then scroll, sideways too).
    for (const QSize size :
         {PreviewRenderer::windowSize, QSize(MainWindowView::minimumWidth, MainWindowView::minimumHeight),
          QSize(640, 480), QSize(500, 600)}) {
        const std::string at = " at " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const Scenarios::Window &window : Scenarios::windows(now, h.calendar())) {
            PreviewStage::stage(model, window.state);
            model.setSettingsTab(window.tab);
            model.setShowingWelcome(false);
            MainWindowView view(model, nullptr);
            view.setFixedSize(size);
            check(view, size.width(), "window-" + window.name + at);
        }
        PreviewStage::stage(model, PreviewStage::State{.connected = {AgentKind::claude},
                                                       .found = {AgentKind::codex, AgentKind::gemini},
                                                       .helper = HelperLink::Status::notInstalled()});
        model.setShowingWelcome(true);
        MainWindowView view(model, nullptr);
        view.setFixedSize(size);
        check(view, size.width(), "window-welcome" + at);
        model.setShowingWelcome(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, RenderFitTest, ::testing::Values("DejaVu Sans", "Noto Sans", "Cantarell"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

} // namespace
