// From a click on the tray icon to the panel painted, beside the floor: a bare frameless Qt popup of
// the same size showing and painting a plain fill.
//
//   BM_PanelOpen       `WindowCoordinator::togglePanel` (what the tray's click does) on a panel
//                      opened before, until the frame with its last item (the footer's "Quit") in it
//                      has been handed to the display;
//   BM_PanelFirstOpen  the first click: a new `MenuPanelHost` whose view is made on that click (the
//                      coordinator makes the panel on its first opening);
//   BM_BarePopupFloor  a frameless popup of the panel's size: show, until its filled frame has been
//                      handed to the display.
//
// The controller runs on the scenario harness's fakes with Agent mode on, Claude Code and Codex
// connected and 8 working sessions, so the panel lists 8 agent rows.
// BM_PanelOpen and the floor also report where their time goes: `shown_us`, when the call that shows
// the window returns, `exposed_us`, when the window's expose event comes, and `painted_us`, when the
// last item gets its paint event. Each iteration closes the panel again outside the timing. Runs on
// whatever Qt platform the environment names (offscreen when none); bench/README.md has figures under
// Xvfb.

#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/app/support/AppHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <array>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <optional>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// Paint events and resizes of every widget while it lives: what one open costs in drawing. Used
/// on an opening outside the timing.
class PaintCount : public QObject {
public:
    PaintCount() { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    int paints = 0;
    int resizes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        } else if (event->type() == QEvent::Resize) {
            ++resizes;
        }
        return false;
    }
};

/// Times each opening of a window on one clock: when the call that shows it returned (`shown`), when
/// its expose event came (`exposed`), when `target` got its paint event (`painted`), and when the paint
/// cycle in which `target` was painted returned (`done`). Qt paints a window and flushes its buffer to
/// the display within one expose or update request, so `done` is when the frame with `target` in it has
/// been handed to the display: the panel painted. The filter sits on the window, its widget and
/// `target` only, so the timing does not carry a filter over every event of the application; it
/// delivers the window's paint cycles itself, to stamp when they return.
class Opening : public QObject {
public:
    Opening(QWidget *window, QObject *target)
        : window_(window), handle_(window->windowHandle()), target_(target) {
        for (QObject *watched : watched_()) {
            watched->installEventFilter(this);
        }
    }
    ~Opening() override {
        for (QObject *watched : watched_()) {
            if (watched) {
                watched->removeEventFilter(this);
            }
        }
    }

    void start() {
        clock_.start();
        exposedAt_ = paintedAt_ = doneAt_ = -1;
    }
    void shown() { shownAt_ = clock_.nsecsElapsed(); }
    /// Runs the event loop until the frame is done; returns the opening's time in seconds, or none
    /// when no such frame came within 5 s (the watched item is never painted on a screen shorter than
    /// the panel, where the panel scrolls).
    std::optional<double> waitUntilDone() {
        while (doneAt_ < 0) {
            if (clock_.elapsed() > 5000) {
                return std::nullopt;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        shown_ += shownAt_;
        exposed_ += exposedAt_;
        painted_ += paintedAt_;
        ++count_;
        return static_cast<double>(doneAt_) / 1e9;
    }

    /// Averages in microseconds.
    void report(benchmark::State &state) const {
        if (count_ > 0) {
            state.counters["shown_us"] = shown_ / count_ / 1e3;
            state.counters["exposed_us"] = exposed_ / count_ / 1e3;
            state.counters["painted_us"] = painted_ / count_ / 1e3;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == target_ && event->type() == QEvent::Paint) {
            if (paintedAt_ < 0) {
                paintedAt_ = clock_.nsecsElapsed();
            }
            paintedInCycle_ = true;
            return false;
        }
        if (watched == handle_ && event->type() == QEvent::Expose && exposedAt_ < 0) {
            exposedAt_ = clock_.nsecsElapsed();
        }
        const bool cycle = (watched == handle_ && event->type() == QEvent::Expose) ||
                           ((watched == handle_ || watched == window_) && event->type() == QEvent::UpdateRequest);
        if (!cycle || inCycle_ || doneAt_ >= 0) {
            return false;
        }
        inCycle_ = true;
        paintedInCycle_ = false;
        // Delivered here so that its return can be stamped; returning true keeps it from being
        // delivered twice.
        static_cast<QObject *>(watched)->event(event);
        inCycle_ = false;
        if (paintedInCycle_) {
            doneAt_ = clock_.nsecsElapsed();
        }
        return true;
    }

private:
    std::array<QObject *, 3> watched_() const { return {window_.data(), handle_.data(), target_.data()}; }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QPointer<QObject> target_;
    QElapsedTimer clock_;
    bool inCycle_ = false;
    bool paintedInCycle_ = false;
    qint64 shownAt_ = -1;
    qint64 exposedAt_ = -1;
    qint64 paintedAt_ = -1;
    qint64 doneAt_ = -1;
    double shown_ = 0;
    double exposed_ = 0;
    double painted_ = 0;
    int count_ = 0;
};

/// A controller with Agent mode on and 8 working sessions, and its window coordinator.
struct Scene {
    AppHarness h;
    std::unique_ptr<WindowCoordinator> windows;

    Scene() {
        // Both agents connected, so the Agent section lists the sessions instead of the connect card.
        h.installHookTool();
        for (const AgentKind agent : {AgentKind::claude, AgentKind::codex}) {
            std::filesystem::create_directories(h.home() / ("." + std::string(rawValue(agent))));
        }
        h.settings().setBool("agentOn", true);
        h.settings().setBool("onboardingDone", true);
        AppModel &model = h.start();
        model.connect(AgentKind::claude);
        model.connect(AgentKind::codex);
        for (int i = 0; i < 8; ++i) {
            model.tracker().apply(HookSignal{.agent = i % 2 ? AgentKind::codex : AgentKind::claude,
                                             .sessionID = "s" + std::to_string(i),
                                             .kind = HookSignal::Kind::promptSubmitted,
                                             .cwd = "/src/project" + std::to_string(i),
                                             .receivedAt = h.now()});
        }
        model.evaluate();
        windows = std::make_unique<WindowCoordinator>(
            model, WindowCoordinator::Environment{.queue = h.services().queue,
                                                  .defaults = &h.settings(),
                                                  .trayAvailable = [] { return true; },
                                                  .version = "bench"});
    }
};

QWidget *quitButton(QWidget *panel) {
    QWidget *found = nullptr;
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
        if (button->text() == QStringLiteral("Quit")) {
            found = button;
        }
    }
    return found;
}

const QRect trayIcon(900, 0, 24, 24);

constexpr const char *neverPainted =
    "the panel's footer was never painted: the screen must be taller than the panel (853 px), "
    "e.g. xvfb-run -a -s \"-screen 0 1280x1400x24\"";

void BM_PanelOpen(benchmark::State &state) {
    Scene scene;
    // The coordinator makes the panel on its first opening; what is timed is every opening after it.
    scene.windows->togglePanel(trayIcon);
    QCoreApplication::processEvents();
    scene.windows->togglePanel(trayIcon);
    QCoreApplication::processEvents();
    MenuPanelHost *panel = scene.windows->panel();
    {
        Opening opening(panel, quitButton(panel->view()));
        PaintCount count;
        opening.start();
        scene.windows->togglePanel(trayIcon);
        opening.shown();
        if (!opening.waitUntilDone()) {
            state.SkipWithError(neverPainted);
            return;
        }
        state.counters["paints"] = count.paints;
        state.counters["resizes"] = count.resizes;
        scene.windows->togglePanel(trayIcon);
        QCoreApplication::processEvents();
    }
    Opening timed(panel, quitButton(panel->view()));
    for (auto _ : state) {
        timed.start();
        scene.windows->togglePanel(trayIcon);
        timed.shown();
        const std::optional<double> seconds = timed.waitUntilDone();
        if (!seconds) {
            state.SkipWithError(neverPainted);
            break;
        }
        state.SetIterationTime(*seconds);
        scene.windows->togglePanel(trayIcon);
        QCoreApplication::processEvents();
    }
    timed.report(state);
    state.counters["height"] = panel->height();
}
BENCHMARK(BM_PanelOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PanelFirstOpen(benchmark::State &state) {
    Scene scene;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto host = std::make_unique<MenuPanelHost>(scene.h.model(), scene.windows.get());
        host->winId();
        Opening opening(host.get(), quitButton(host->view()));
        opening.start();
        host->popUp(trayIcon);
        opening.shown();
        if (!opening.waitUntilDone()) {
            state.SkipWithError(neverPainted);
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        host->hide();
        host.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PanelFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

class Fill : public QWidget {
public:
    Fill() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0xFB, 0xFB, 0xF8)); }
};

void BM_BarePopupFloor(benchmark::State &state) {
    // The panel's own size, so both windows cost the same to map and fill.
    Scene scene;
    scene.windows->togglePanel(trayIcon);
    const QSize size = scene.windows->panel()->size();
    scene.windows->togglePanel(trayIcon);
    Fill popup;
    popup.setFixedSize(size);
    // Its window exists from here on, as the panel's does after its first opening.
    popup.winId();
    Opening timed(&popup, &popup);
    const QRect screen(0, 0, 1280, 800);
    for (auto _ : state) {
        timed.start();
        popup.move(MenuPanelHost::placement(trayIcon, QPoint(), size, {{screen, screen}}).frame.topLeft());
        popup.show();
        popup.activateWindow();
        timed.shown();
        const std::optional<double> seconds = timed.waitUntilDone();
        if (!seconds) {
            state.SkipWithError("the popup was never painted");
            break;
        }
        state.SetIterationTime(*seconds);
        popup.hide();
        QCoreApplication::processEvents();
    }
    timed.report(state);
    state.counters["height"] = size.height();
}
BENCHMARK(BM_BarePopupFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
