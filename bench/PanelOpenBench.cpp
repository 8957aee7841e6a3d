// From a click on the tray icon to the panel painted, beside the floor: a bare frameless Qt popup of
// the same size showing and painting a plain fill.
//
//   BM_PanelOpen       `WindowCoordinator::togglePanel` (what the tray's click does) on a panel
//                      opened before, until its last item (the footer's "Quit") is painted;
//   BM_PanelFirstOpen  the first click: a new `MenuPanelHost` whose view is made on that click (the
//                      coordinator makes the panel on its first opening);
//   BM_BarePopupFloor  a frameless popup of the panel's size: show, until its paint event.
//
// The controller runs on the scenario harness's fakes with Agent mode on, Claude Code and Codex
// connected and 8 working sessions, so the panel lists 8 agent rows.
// BM_PanelOpen and the floor also report where their time goes: `shown_us`, when the call that shows
// the window returns, and `exposed_us`, when the window's expose event comes; the rest is painting and
// flushing. Each iteration closes the panel again outside the timing. Runs on whatever Qt platform the
// environment names (offscreen when none); bench/README.md has figures under Xvfb.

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
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Notes when `target` gets its paint event. It watches that one object only, so the timing does not
// carry a filter over every event of the application.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QObject *target) : target_(target) { target_->installEventFilter(this); }
    ~PaintWatch() override {
        if (target_) {
            target_->removeEventFilter(this);
        }
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == target_ && event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }

private:
    QPointer<QObject> target_;
};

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

/// The phases of each timed opening, averaged in microseconds: when the call that shows the window
/// returned, and when the window's expose event came. What follows the expose is the painting and the
/// flush. The one filter sits on the window itself.
class Phases : public QObject {
public:
    explicit Phases(QWindow *window) : window_(window) { window_->installEventFilter(this); }
    ~Phases() override {
        if (window_) {
            window_->removeEventFilter(this);
        }
    }

    void start() {
        clock_.start();
        exposedAt_ = -1;
    }
    void shown() { shown_ += clock_.nsecsElapsed(); }
    void finish() {
        exposed_ += exposedAt_;
        ++count_;
    }

    void report(benchmark::State &state) const {
        if (count_ > 0) {
            state.counters["shown_us"] = shown_ / count_ / 1e3;
            state.counters["exposed_us"] = exposed_ / count_ / 1e3;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == window_ && event->type() == QEvent::Expose && exposedAt_ < 0) {
            exposedAt_ = clock_.nsecsElapsed();
        }
        return false;
    }

private:
    QPointer<QWindow> window_;
    QElapsedTimer clock_;
    qint64 exposedAt_ = -1;
    double shown_ = 0;
    double exposed_ = 0;
    int count_ = 0;
};

void waitForPaint(const PaintWatch &watch) {
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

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

void BM_PanelOpen(benchmark::State &state) {
    Scene scene;
    // The coordinator makes the panel on its first opening; what is timed is every opening after it.
    scene.windows->togglePanel(trayIcon);
    QCoreApplication::processEvents();
    scene.windows->togglePanel(trayIcon);
    QCoreApplication::processEvents();
    MenuPanelHost *panel = scene.windows->panel();
    QWidget *last = quitButton(panel->view());
    {
        PaintCount count;
        PaintWatch watch(last);
        scene.windows->togglePanel(trayIcon);
        waitForPaint(watch);
        state.counters["paints"] = count.paints;
        state.counters["resizes"] = count.resizes;
        scene.windows->togglePanel(trayIcon);
        QCoreApplication::processEvents();
    }
    Phases phases(panel->windowHandle());
    for (auto _ : state) {
        PaintWatch watch(last);
        QElapsedTimer timer;
        timer.start();
        phases.start();
        scene.windows->togglePanel(trayIcon);
        phases.shown();
        waitForPaint(watch);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        phases.finish();
        scene.windows->togglePanel(trayIcon);
        QCoreApplication::processEvents();
    }
    phases.report(state);
    state.counters["height"] = panel->height();
}
BENCHMARK(BM_PanelOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PanelFirstOpen(benchmark::State &state) {
    Scene scene;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto host = std::make_unique<MenuPanelHost>(scene.h.model(), scene.windows.get());
        PaintWatch watch(quitButton(host->view()));
        host->popUp(trayIcon);
        waitForPaint(watch);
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
    Phases phases(popup.windowHandle());
    for (auto _ : state) {
        PaintWatch watch(&popup);
        QElapsedTimer timer;
        timer.start();
        phases.start();
        popup.move(MenuPanelHost::placement(trayIcon, size, QRect(0, 0, 1280, 800)).topLeft());
        popup.show();
        popup.activateWindow();
        phases.shown();
        waitForPaint(watch);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        phases.finish();
        popup.hide();
        QCoreApplication::processEvents();
    }
    phases.report(state);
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
