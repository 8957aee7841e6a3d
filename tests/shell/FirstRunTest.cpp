// A first start in a real window: the application's pieces built in this process (the controller on
// a real preferences file in an empty settings folder, the window coordinator's launch) on a private
// X server, with a temporary home holding a Claude Code configuration. The welcome screen shows in
// the main window, connecting writes the hooks into that configuration, Done records the welcome as
// finished, and a second start shows no welcome. Screenshots of each step land in the build
// folder's "renders".
//
// The shell tests run on Qt's offscreen platform, and one process has one platform, so the test runs
// itself again as a child on the X server it started: the parent test starts Xvfb and the child,
// and the child test (skipped anywhere else) does the work.

#include "PelimorApp/IniSettingsStore.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/onboarding/WelcomeStep.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RenderedImage.h"
#include "tests/support/RendersFolder.h"
#include "tests/x11/XServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace pelimor {
namespace {

using testing::AppHarness;

constexpr const char *childPlatform = "PELIMOR_SHELL_PLATFORM";

bool inChild() {
    return qEnvironmentVariable(childPlatform) == QLatin1String("xcb");
}

QString fileText(const std::filesystem::path &path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The main window's pixels as the X server shows them, saved as "first-run-<name>.png".
QImage screenshot(QWidget *window, const char *name) {
    window->repaint();
    QCoreApplication::processEvents();
    QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    shot.save(QString::fromStdString((pelimor::testing::rendersFolder() / "first-run-%1.png").string())
                  .arg(QLatin1String(name)));
    return shot;
}

/// The welcome screen the main window shows, if any.
OnboardingView *welcomeIn(QWidget *window) {
    if (window == nullptr) {
        return nullptr;
    }
    OnboardingView *view = window->findChild<OnboardingView *>();
    return view && view->isVisible() ? view : nullptr;
}

/// A controller on the harness's fakes but with a real preferences file, and its coordinator, as
/// the application wires them.
struct Application {
    Application(AppHarness &h, const std::filesystem::path &preferences)
        : defaults(std::make_shared<IniSettingsStore>(preferences)) {
        h.services().settings = defaults;
        AppModel &model = h.start();
        windows = std::make_unique<WindowCoordinator>(model, WindowCoordinator::Environment{
                                                                 .queue = h.services().queue,
                                                                 .defaults = defaults.get(),
                                                                 .trayAvailable = [] { return true; },
                                                                 .version = "1.1 (2)",
                                                                 .trayIconGeometry = {},
                                                             });
        windows->launch();
        h.advance(0.3); // the launch's delayed step
    }

    std::shared_ptr<IniSettingsStore> defaults;
    std::unique_ptr<WindowCoordinator> windows;
};

TEST(FirstRunTest, WelcomeConnectsFinishesAndIsNotShownAgain) {
    if (inChild()) {
        GTEST_SKIP() << "the parent's half";
    }
    testing::XServer server("1280x1024x24");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.display()));
    env.insert(childPlatform, "xcb");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FirstRunTest.InARealWindow"});
    ASSERT_TRUE(child.waitForFinished(170000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(FirstRunTest, InARealWindow) {
    if (!inChild()) {
        GTEST_SKIP() << "runs as the child of WelcomeConnectsFinishesAndIsNotShownAgain";
    }
    AppHarness h;
    h.installHookTool();
    h.writeHomeFile(".claude/settings.json", R"({"theme": "dark"})");
    const std::filesystem::path preferences = h.root().path() / "config" / "studio.marblequiver.pelimor.conf";
    ASSERT_FALSE(std::filesystem::exists(preferences.parent_path())) << "the settings folder starts empty";

    {
        Application first(h, preferences);
        MainWindowHost *window = first.windows->mainWindow();
        ASSERT_NE(window, nullptr) << "a first start opens the main window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(h.model().showingWelcome());
        OnboardingView *welcome = welcomeIn(window);
        ASSERT_NE(welcome, nullptr) << "the main window shows no welcome screen";
        EXPECT_EQ(testing::blankOrCut(screenshot(window, "1-welcome")), "");

        WelcomeStep *connectStep = nullptr;
        for (WelcomeStep *step : welcome->findChildren<WelcomeStep *>()) {
            if (step->title() == QLatin1String("Connect your agents")) {
                connectStep = step;
            }
        }
        ASSERT_NE(connectStep, nullptr);
        EXPECT_EQ(connectStep->detail(), "Found Claude Code.");
        auto *connect = qobject_cast<QAbstractButton *>(connectStep->action());
        ASSERT_NE(connect, nullptr);
        ASSERT_TRUE(connect->isEnabled());
        QTest::mouseClick(connect, Qt::LeftButton);
        const std::optional<std::string> configuration = h.homeFile(".claude/settings.json");
        ASSERT_TRUE(configuration);
        EXPECT_NE(configuration->find(h.services().hookToolPath.string()), std::string::npos)
            << "the hooks are in Claude Code's configuration: " << *configuration;
        EXPECT_NE(configuration->find("\"theme\""), std::string::npos) << "and the user's settings stay";
        EXPECT_TRUE(connectStep->isDone());
        EXPECT_TRUE(h.model().agentOn());
        screenshot(window, "2-connected");

        QTest::keyClick(welcome, Qt::Key_Return);
        EXPECT_TRUE(IniSettingsStore(preferences).boolean("onboardingDone"));
        EXPECT_TRUE(fileText(preferences).contains("onboardingDone=true")) << "written to the file";
        EXPECT_FALSE(h.model().showingWelcome());
        EXPECT_EQ(welcomeIn(window), nullptr);
        screenshot(window, "3-done");
    }
    h.stop();

    Application second(h, preferences);
    EXPECT_FALSE(h.model().showingWelcome());
    EXPECT_TRUE(h.model().agentOn()) << "Agent mode stays on across the restart";
    MainWindowHost *window = second.windows->mainWindow();
    ASSERT_NE(window, nullptr) << "with the taskbar entry on, a later start opens the home tab";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(welcomeIn(window), nullptr);
    screenshot(window, "4-second-start");
}

} // namespace
} // namespace pelimor
