// Pictures of the whole panel as previews draw it (340 wide at its natural height), light and dark,
// in the states its parts change with, for a person to check by eye.

#include "PelimorUI/panel/MenuView.h"

#include "tests/support/RendersFolder.h"
#include "tests/views/PanelTestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

TEST(MenuViewRender, ThePanelInTheStatesItsPartsChangeWith) {
    struct Case {
        const char *name;
        std::function<void(AppHarness &)> before;
        std::function<void(AppHarness &, AppModel &)> act;
    };
    const Case cases[] = {
        {"menu-asleep", [](AppHarness &) {}, [](AppHarness &, AppModel &) {}},
        {"menu-manual", [](AppHarness &h) { h.power().state = {.onAC = false, .batteryPercent = 80}; },
         [](AppHarness &h, AppModel &model) {
             model.startManual(3600);
             // 448 s is 7 min 28 s, so the header's awake-for line reads "7 min".
             h.advance(448);
         }},
        {"menu-clock", [](AppHarness &h) { h.helper().state = HelperLink::Status::enabled(); },
         [](AppHarness &, AppModel &model) {
             // The helper is set to enabled in the before step, and this case shows the clock mode
             // together with the keep-screen-on switch.
             model.startManualUntilClock();
             model.setKeepScreenOn(true);
         }},
        {"menu-agents",
         [](AppHarness &h) {
             h.settings().setBool("agentOn", true);
             h.helper().state = HelperLink::Status::needsApproval();
         },
         [](AppHarness &h, AppModel &) {
             // Eight sessions named s0 to s7, alternating between Claude for even indexes and
             // Codex for odd ones.
             for (int i = 0; i < 8; ++i) {
                 report(h, i % 2 ? AgentKind::codex : AgentKind::claude, "s" + std::to_string(i),
                        HookSignal::Kind::promptSubmitted);
             }
         }},
        {"menu-notes", [](AppHarness &) {},
         [](AppHarness &h, AppModel &model) {
             // A lid summary for a two-hour close: 6600 s awake, one agent for 3000 s, and the
             // battery falling from 90% to 64%.
             model.setLidSummary(LidSummary{.closedAt = h.now() - 7200,
                                            .openedAt = h.now(),
                                            .awakeSeconds = 6600,
                                            .agents = {{AgentKind::claude, "shop", 3000}},
                                            .batteryStart = 90,
                                            .batteryEnd = 64});
             model.setOtherKeepAwake({OtherKeepAwake{.pid = 7, .appName = "Player", .since = h.now()}});
             model.setOtherEditionInstalled(true);
             model.setPendingUpdate("1.2.0");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        c.before(h);
        AppModel &model = h.start();
        c.act(h, model);
        // No window coordinator, as in previews, so this is the view alone in its panel form.
        MenuView view(model, nullptr, false);
        renderPanelPicture(&view, QString::fromUtf8(c.name));
        // Reads back the light picture that renderPanelPicture has just written under the panel
        // folder.
        const QImage light(QString::fromStdString(pelimor::testing::rendersFolder().string()) + "/panel/" +
                           c.name + "-light.png");
        EXPECT_EQ(light.width(), 680) << "340 wide at two pixels a unit";
        // The picture is drawn at twice the scale, so its height is twice the view's natural
        // height at 340 wide.
        EXPECT_EQ(light.height(), view.heightForWidth(340) * 2);
    }
}
