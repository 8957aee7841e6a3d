// Where the keyboard is must show: every control's focus ring, measured in the window as drawn with
// and without the focus, stands out 3:1 from what lies behind the control, a pixel wide all round
// it, and from what it covers along much of its length, in light and in dark.

#include "PelimorUI/kit/Motion.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SegmentedControl.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/window/HomeView.h"
#include "PelimorUI/window/MainWindowView.h"
#include "PelimorUI/window/SidebarRow.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/SettleWidgets.h"
#include "tests/support/TrayContrast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

struct Ring {
    /// Pixels the focus changed that stand out 3:1 from the colour around the control.
    int againstBehind = 0;
    /// Pixels the focus changed by 3:1 or more: the ring stands out from the control it rings, if not
    /// all round (a knob may sit on it).
    int changed = 0;
    /// The control's perimeter: a ring one pixel wide all round it.
    int perimeter = 0;
    QColor behind;

    bool seen() const { return againstBehind >= perimeter && 2 * changed >= perimeter; }
};

std::ostream &operator<<(std::ostream &out, const Ring &r) {
    return out << r.againstBehind << " pixels stand out from " << r.behind.name().toStdString() << " behind, "
               << r.changed << " changed by 3:1; " << r.perimeter << " and half as many needed";
}

/// The most common colour of the one-pixel band just outside `rect`.
QColor around(const QImage &image, const QRect &rect) {
    std::map<QRgb, int> counts;
    const QRect band = rect.adjusted(-1, -1, 1, 1);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            if (!rect.contains(x, y) && image.rect().contains(x, y)) {
                ++counts[image.pixel(x, y)];
            }
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

/// `window` as it shows once it holds still: a switch just turned slides its knob for a moment, and
/// on a busy machine the settling of posted events can end before the slide does.
QImage stillPicture(QWidget &window) {
    QImage last = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int look = 0; look < 100; ++look) {
        QTest::qWait(Motion::quickMs / 5);
        QImage now = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (now == last) {
            break;
        }
        last = std::move(now);
    }
    return last;
}

/// The ring `control` shows in `window` (shown and active) when the keyboard brings it the focus; the
/// window with it is written among the renders as `evidence` when given.
Ring ringOf(QWidget &window, QWidget &control, const QString &evidence = {}) {
    control.clearFocus();
    settleWidgets();
    const QImage plain = stillPicture(window);
    control.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(control.hasFocus()) << control.metaObject()->className();
    settleWidgets();
    const QImage focused = stillPicture(window);
    if (!evidence.isEmpty()) {
        focused.save(QString::fromStdString((rendersFolder() / evidence.toStdString()).string()));
    }
    control.clearFocus();
    const QRect rect(control.mapTo(&window, QPoint()), control.size());
    Ring r{.perimeter = 2 * (rect.width() + rect.height()), .behind = around(plain, rect)};
    const QRect near = rect.adjusted(-4, -4, 4, 4) & plain.rect();
    for (int y = near.top(); y <= near.bottom(); ++y) {
        for (int x = near.left(); x <= near.right(); ++x) {
            if (plain.pixel(x, y) == focused.pixel(x, y)) {
                continue;
            }
            const QColor now(focused.pixel(x, y));
            r.againstBehind += contrastRatio(now, r.behind) >= 3;
            r.changed += contrastRatio(now, QColor(plain.pixel(x, y))) >= 3;
        }
    }
    return r;
}

bool activate(QWidget &window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

const ColorScheme schemes[] = {ColorScheme::light, ColorScheme::dark};

const char *nameOf(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

} // namespace

TEST(FocusRingTest, TheWelcomesButtonsAndSwitchesShowTheirRings) {
    AppHarness h;
    AppModel &model = h.start();
    model.setShowingWelcome(true);
    MainWindowView view(model, nullptr);
    view.resize(940, 760);
    ASSERT_TRUE(activate(view));
    settleWidgets();
    OnboardingView *welcome = view.welcome();
    ASSERT_NE(welcome, nullptr);
    for (const ColorScheme scheme : schemes) {
        setColorScheme(&view, scheme);
        for (const bool trayOnly : {false, true}) {
            model.setShowInDock(!trayOnly);
            settleWidgets();
            std::vector<std::pair<std::string, QWidget *>> controls;
            controls.emplace_back("Done", welcome->doneButton());
            for (PillButton *pill : welcome->findChildren<PillButton *>()) {
                if (pill != welcome->doneButton() && pill->isVisible() && pill->isEnabled()) {
                    controls.emplace_back(pill->text().toStdString(), pill);
                }
            }
            for (PomelixSwitch *toggle : welcome->findChildren<PomelixSwitch *>()) {
                controls.emplace_back(
                    toggle->text().toStdString() + (toggle->isChecked() ? " (on)" : " (off)"), toggle);
            }
            for (const auto &[name, control] : controls) {
                const QString evidence = control == welcome->doneButton() && !trayOnly
                                             ? QStringLiteral("focus-welcome-done-%1.png").arg(nameOf(scheme))
                                             : QString();
                const Ring ring = ringOf(view, *control, evidence);
                EXPECT_TRUE(ring.seen()) << name << ", " << nameOf(scheme) << ": " << ring;
            }
        }
    }
}

TEST(FocusRingTest, TheMainWindowsRowsLinksAndTheNotesDismissShowTheirRings) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    view.resize(940, 760);
    // The Home tab with its recent activity, so that "See all" shows, and an error to dismiss.
    for (const Scenarios::Window &window : Scenarios::windows(h.now(), h.calendar())) {
        if (window.tab == SettingsTab::home) {
            PreviewStage::stage(model, window.state);
            break;
        }
    }
    model.setSettingsTab(SettingsTab::home);
    model.setError(AppModel::AppError{AppModel::AppError::Source::forAgent(AgentKind::claude),
                                      "Could not write ~/.claude/settings.json."});
    ASSERT_TRUE(activate(view));
    settleWidgets();
    auto *home = view.findChild<HomeView *>();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->seeAll() != nullptr && home->seeAll()->isVisible())
        << "the Home scenario shows activity";
    TextButton *dismiss = nullptr;
    for (TextButton *button : view.findChildren<TextButton *>()) {
        if (button->accessibleName() == "Dismiss" && button->isVisible()) {
            dismiss = button;
        }
    }
    ASSERT_NE(dismiss, nullptr);
    for (const ColorScheme scheme : schemes) {
        setColorScheme(&view, scheme);
        settleWidgets();
        const std::pair<const char *, QWidget *> controls[] = {
            {"the chosen sidebar row", view.sidebarRow(SettingsTab::home)},
            {"another sidebar row", view.sidebarRow(SettingsTab::agents)},
            {"See all", home->seeAll()},
            {"the note's dismiss", dismiss},
        };
        for (const auto &[name, control] : controls) {
            ASSERT_NE(control, nullptr) << name;
            const QString evidence = control == home->seeAll()
                                         ? QStringLiteral("focus-home-see-all-%1.png").arg(nameOf(scheme))
                                         : QString();
            const Ring ring = ringOf(view, *control, evidence);
            EXPECT_TRUE(ring.seen()) << name << ", " << nameOf(scheme) << ": " << ring;
        }
    }
}

TEST(FocusRingTest, ASegmentOnItsTrackShowsItsRing) {
    // The segments of the manual section's choices, chosen and not, on the panel's background.
    class Panel : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
    } panel;
    auto *track = new SegmentTrack(&panel);
    auto *chosen = new Segment(QStringLiteral("1 h"), 12, 10, 4, track);
    auto *other = new Segment(QStringLiteral("2 h"), 12, 10, 4, track);
    chosen->setSelected(true);
    track->row()->addWidget(chosen);
    track->row()->addWidget(other);
    track->move(12, 12);
    track->resize(track->sizeHint());
    panel.resize(track->width() + 24, track->height() + 24);
    ASSERT_TRUE(activate(panel));
    for (const ColorScheme scheme : schemes) {
        setColorScheme(&panel, scheme);
        for (Segment *segment : {chosen, other}) {
            const Ring ring = ringOf(panel, *segment);
            EXPECT_TRUE(ring.seen()) << (segment == chosen ? "chosen, " : "not chosen, ") << nameOf(scheme)
                                     << ": " << ring;
        }
    }
}
