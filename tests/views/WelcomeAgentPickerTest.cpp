// The welcome screen's agent tiles of the app-store edition while the controller writes an agent's
// hooks away from the main thread.

#include "PelimorUI/onboarding/WelcomeAgentPicker.h"

#include "tests/views/AgentPanelSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

#include <filesystem>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

QAbstractButton *tileNamed(WelcomeAgentPicker &picker, const QString &name) {
    settle();
    for (QAbstractButton *tile : picker.findChildren<QAbstractButton *>()) {
        if (tile->accessibleName() == name && tile->isVisibleTo(&picker)) {
            return tile;
        }
    }
    return nullptr;
}

} // namespace

// Until the outcome arrives the tile says the agent is being connected and takes no second click, the
// grid keeps its place, and Agent mode waits for the outcome to turn on.
TEST(WelcomeAgentPicker, ATileShowsItsConnectionUnderWayAndAgentModeFollowsTheOutcome) {
    AppHarness h(AppHarness::Options{.edition = Edition::appStore});
    h.installHookTool();
    h.folderChooser().answer = [](const FolderChoosing::Request &request) {
        return std::optional<fs::path>(request.folder);
    };
    AppModel &model = h.start();
    WelcomeAgentPicker picker(model);
    picker.resize(528, picker.heightForWidth(528) > 0 ? picker.heightForWidth(528) : 80);
    QAbstractButton *codex = tileNamed(picker, "Connect Codex");
    ASSERT_NE(codex, nullptr);
    const QRect place = codex->geometry();
    h.hookWork().hold = true;

    QTest::mouseClick(codex, Qt::LeftButton);
    EXPECT_EQ(model.hookWork().count(AgentKind::codex), 1u);
    ASSERT_EQ(tileNamed(picker, "Connect Codex"), codex) << "the tile stays until the outcome";
    EXPECT_FALSE(codex->isEnabled());
    EXPECT_EQ(codex->accessibleDescription(), "Connecting…");
    EXPECT_EQ(codex->geometry(), place);
    QTest::mouseClick(codex, Qt::LeftButton);
    EXPECT_EQ(h.hookWork().waiting(), 1u);
    EXPECT_EQ(h.folderChooser().requests.size(), 1u) << "asked once";
    EXPECT_FALSE(model.agentOn()) << "nothing is connected yet";
    EXPECT_TRUE(tileNamed(picker, "Connect Claude Code")->isEnabled());
    // As wide as the welcome screen's column.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        WelcomeAgentPicker shown(model);
        const QImage image = PreviewRenderer::grab(&shown, 528, 2, scheme);
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(rendersDir + "/agents");
        EXPECT_TRUE(image.save(rendersDir + "/agents/welcome-picker-connecting-" +
                               (scheme == ColorScheme::light ? "light" : "dark") + ".png"));
    }

    h.hookWork().finish();
    EXPECT_EQ(tileNamed(picker, "Connect Codex"), nullptr);
    EXPECT_EQ(model.connectedCount(), 1);
    EXPECT_TRUE(model.agentOn());
}
