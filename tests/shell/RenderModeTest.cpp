#include "PelimorUI/preview/PreviewRenderer.h"

#include "tests/support/TempFolder.h"

#include <QImage>
#include <gtest/gtest.h>

namespace pelimor {
namespace {

using Mode = PreviewRenderer::Request::Mode;
using Request = PreviewRenderer::Request;

TEST(RenderModeTest, EachModeSwitchMakesADevRunAndNothingElseDoes) {
    for (const char *option : {"--render-previews", "--render-app-icon", "--render-favicon", "--dump-menu"}) {
        EXPECT_TRUE(PreviewRenderer::isDevRun({"pelimor", option, "out"})) << option;
        EXPECT_TRUE(PreviewRenderer::isDevRun({"pelimor", option})) << option << " without a path";
    }
    for (const QStringList &arguments :
         {QStringList{"pelimor"}, QStringList{}, QStringList{"pelimor", "--Dump-Menu", "x"},
          QStringList{"pelimor", "--dump-menu=x"},
          QStringList{"pelimor", "--appearance", "dark", "--preview-scale", "2"}}) {
        EXPECT_FALSE(PreviewRenderer::isDevRun(arguments)) << arguments.join(' ').toStdString();
    }
    EXPECT_FALSE(PreviewRenderer::isDevRun()) << "the test program's own arguments name no mode";
}

TEST(RenderModeTest, TheFirstModeInOrderThatHasAPathWins) {
    struct Case {
        QStringList arguments;
        std::optional<Request> expected;
    };
    const std::vector<Case> cases = {
        {{"pelimor"}, std::nullopt},
        {{"pelimor", "--render-app-icon"}, std::nullopt},
        {{"pelimor", "--render-favicon", "web", "--render-app-icon", "app"}, Request{Mode::appIcon, "app"}},
        {{"pelimor", "--dump-menu", "m.txt", "--render-favicon", "web"}, Request{Mode::favicon, "web"}},
        {{"pelimor", "--render-previews", "p", "--dump-menu", "m.txt"}, Request{Mode::dumpMenu, "m.txt"}},
        {{"pelimor", "--render-previews", "p", "--appearance"}, Request{Mode::previews, "p"}},
        {{"pelimor", "--dump-menu", "first", "--dump-menu", "second"}, Request{Mode::dumpMenu, "first"}},
        // Only the first occurrence counts, even when it is the one without a path.
        {{"pelimor", "--dump-menu", "--render-previews", "p"}, Request{Mode::dumpMenu, "--render-previews"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PreviewRenderer::request(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
    }
}

} // namespace
} // namespace pelimor
