// The connect card in both editions: its texts, its rows and which controller operation each button
// calls.

#include "PelimorUI/kit/ConnectCard.h"

#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/StepButton.h"
#include "tests/views/AgentPanelSupport.h"

#include <filesystem>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

// The paragraph the direct edition shows under its title. The App Store edition's paragraph has an
// extra sentence about folder access, so that test spells out its own text.
const QString directText =
    "Pelimor adds a small hook to each agent so it can see when it is working, waiting or "
    "done. Your own hooks stay as they are.";

// Counts the status dots under root that read "Found" and are visible relative to root. It settles
// first so that updates posted by the card land before the count. Using isVisibleTo(root) rather
// than isVisible lets the count work on a card that was never shown on screen.
int foundDots(QWidget *root) {
    settle();
    int n = 0;
    for (StatusDot *dot : root->findChildren<StatusDot *>()) {
        // && binds tighter than ?:, so a dot adds 1 only when it is both visible and reads
        // "Found".
        n += dot->isVisibleTo(root) && dot->text() == "Found" ? 1 : 0;
    }
    return n;
}

} // namespace

// A count of 0 or 1 gives the bare "Connect". From 2 upward the label names the count, as in
// "Connect all 3".
TEST(ConnectCard, ButtonLabelByCount) {
    EXPECT_EQ(ConnectCard::connectLabel(0), "Connect");
    EXPECT_EQ(ConnectCard::connectLabel(1), "Connect");
    EXPECT_EQ(ConnectCard::connectLabel(2), "Connect all 2");
    EXPECT_EQ(ConnectCard::connectLabel(3), "Connect all 3");
}

// The hook tool is installed but the home holds no agent folders, so no agent is found. The single
// connect button is present but disabled, and no row shows a "Found" dot.
TEST(ConnectCard, DirectEditionWithoutAgentsFound) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    ConnectCard card(model);
    EXPECT_EQ(shownTexts(&card),
              (QStringList{"Connect your agents", directText,
                           "No agents found yet. Install Claude Code, Codex, Gemini CLI or Cursor."}));
    ASSERT_NE(card.connectButton(), nullptr);
    EXPECT_EQ(card.connectButton()->text(), "Connect");
    EXPECT_FALSE(card.connectButton()->isEnabled());
    EXPECT_EQ(foundDots(&card), 0);
    renderLightAndDark(new ConnectCard(model), "connect-card-none-found", false);
}

// Creating ~/.claude and ~/.codex before start is what makes exactly two agents found. The label
// and dot checks below rest on that count.
TEST(ConnectCard, DirectEditionConnectsEveryAgentFoundThroughConnectAll) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    fs::create_directories(h.home() / ".codex");
    AppModel &model = h.start();
    ConnectCard card(model);
    ASSERT_EQ(model.connectableRows().size(), 2u);
    EXPECT_EQ(card.connectButton()->text(), "Connect all 2");
    EXPECT_EQ(foundDots(&card), 2);
    // The direct edition offers only the one connect-all button, never a button per agent row.
    EXPECT_EQ(buttonNamed(&card, "Connect Codex"), nullptr) << "no button per row";
    EXPECT_TRUE(shows(&card, "~/.claude/settings.json"));
    EXPECT_TRUE(shows(&card, "~/.codex/hooks.json"));
    renderLightAndDark(new ConnectCard(model), "connect-card-direct", false);

    // The checks right after the click rely on the connection having finished by the time click
    // returns. The test further down holds the work back so it can look at the state in between.
    card.connectButton()->click();
    EXPECT_EQ(model.connectedCount(), 2);
    EXPECT_TRUE(fs::exists(h.home() / ".claude/settings.json"));
    // Once both are connected, nothing is left to connect. The rows and their "Found" dots
    // disappear with the model's list.
    EXPECT_TRUE(model.connectableRows().empty());
    EXPECT_EQ(foundDots(&card), 0) << "the card follows the new hook rows";
}

// The App Store edition has no connect-all button and lists every agent not yet connected, found
// or not (8 rows here). So it shows no "Found" dots and no "none found" message.
TEST(ConnectCard, AppStoreEditionConnectsOneAgentPerButton) {
    AppHarness::Options options;
    options.edition = Edition::appStore;
    AppHarness h(options);
    h.installHookTool();
    AppModel &model = h.start();
    ConnectCard card(model);
    EXPECT_EQ(card.connectButton(), nullptr);
    const QStringList texts = shownTexts(&card);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], "Connect the agents you use");
    EXPECT_EQ(texts[1],
              "Pelimor adds a small hook to each agent so it can see when it is working, waiting or "
              "done. It asks once for access to each agent's settings folder. Your own hooks stay as "
              "they are.");
    EXPECT_FALSE(texts.contains("No agents found yet. Install Claude Code, Codex, Gemini CLI or Cursor."));
    EXPECT_EQ(foundDots(&card), 0);
    ASSERT_EQ(model.connectableRows().size(), 8u) << "every agent not connected, found or not";
    renderLightAndDark(new ConnectCard(model), "connect-card-appstore", false);

    // Each button asks for its own agent's folder, then connects that agent alone.
    QAbstractButton *codex = buttonNamed(&card, "Connect Codex");
    ASSERT_NE(codex, nullptr);
    codex->click();
    // The harness's default chooser grants the folder. One request then one connection shows that
    // the button asks before it connects.
    ASSERT_EQ(h.folderChooser().requests.size(), 1u);
    EXPECT_EQ(model.connectedCount(), 1);
    EXPECT_EQ(buttonNamed(&card, "Connect Codex"), nullptr);

    // A refused folder: nothing connected, no error, the row stays.
    h.folderChooser().answer = [](const FolderChoosing::Request &) { return std::optional<fs::path>(); };
    QAbstractButton *claude = buttonNamed(&card, "Connect Claude Code");
    ASSERT_NE(claude, nullptr);
    claude->click();
    EXPECT_EQ(model.connectedCount(), 1);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_NE(buttonNamed(&card, "Connect Claude Code"), nullptr);
}

// The controller writes the hooks away from the main thread. Until the outcome arrives the button says
// the connection is under way, takes no second click, and neither it nor the card changes size.
TEST(ConnectCard, AConnectionUnderWayShowsAndTakesNoSecondClick) {
    // The same in-between behaviour is checked for both editions: the connect-all button in the
    // direct one, the Codex row's button in the App Store one.
    for (const Edition edition : {Edition::direct, Edition::appStore}) {
        const bool direct = edition == Edition::direct;
        SCOPED_TRACE(direct ? "direct" : "app store");
        AppHarness h(AppHarness::Options{.edition = edition});
        h.installHookTool();
        fs::create_directories(h.home() / ".claude");
        fs::create_directories(h.home() / ".codex");
        AppModel &model = h.start();
        ConnectCard card(model);
        // Sizing the card to the panel width at its height-for-width gives a laid-out card. The
        // later size comparisons then measure real layout rather than an unsized widget.
        card.resize(static_cast<int>(panelWidth), card.heightForWidth(static_cast<int>(panelWidth)));
        // Settles and looks the button up afresh on each call, so each check sees the button the
        // card shows at that moment.
        const auto button = [&]() -> StepButton * {
            settle();
            return direct ? card.connectButton()
                          : qobject_cast<StepButton *>(buttonNamed(&card, "Connect Codex"));
        };
        ASSERT_NE(button(), nullptr);
        // Sizes recorded before the click. The "Connecting…" label must fit in the same button
        // width, and the card must keep the same height.
        const QSize idle = button()->sizeHint();
        const int height = card.sizeHint().height();
        // Holding the hook work keeps it queued until finish(), so the button's busy state can be
        // inspected.
        h.hookWork().hold = true;

        button()->click();
        ASSERT_NE(button(), nullptr);
        EXPECT_EQ(button()->text(), "Connecting…");
        EXPECT_FALSE(button()->isEnabled());
        EXPECT_EQ(button()->sizeHint(), idle);
        EXPECT_EQ(card.sizeHint().height(), height);
        // A second click on the disabled button must not queue a second job. waiting() staying at
        // 1 proves it.
        button()->click();
        EXPECT_EQ(h.hookWork().waiting(), 1u);
        if (direct) {
            EXPECT_EQ(foundDots(&card), 0);
            QStringList dots;
            for (StatusDot *dot : card.findChildren<StatusDot *>()) {
                if (dot->isVisibleTo(&card)) {
                    dots << dot->text();
                }
            }
            // In the direct edition every found row's dot switches from "Found" to "Connecting…",
            // which is why no "Found" dots remain.
            EXPECT_EQ(dots, (QStringList{"Connecting…", "Connecting…"}))
                << "each row says it is being connected";
        } else {
            auto *claude = qobject_cast<StepButton *>(buttonNamed(&card, "Connect Claude Code"));
            ASSERT_NE(claude, nullptr);
            EXPECT_TRUE(claude->isEnabled()) << "another agent can be connected meanwhile";
        }
        renderLightAndDark(new ConnectCard(model),
                           direct ? "connect-card-connecting" : "connect-card-appstore-connecting", false);

        // Releasing the held work empties the model's queue. The direct edition then has both
        // agents connected; the App Store edition has only Codex.
        h.hookWork().finish();
        EXPECT_TRUE(model.hookWork().empty());
        EXPECT_EQ(model.connectedCount(), direct ? 2 : 1);
    }
}
