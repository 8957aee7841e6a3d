/*
 * Builds the first-run screen and keeps it in step with the AppModel. The constructor lays out a
 * scrolling header and numbered steps, an error strip shown only while the model has an error, and
 * a footer with Done, then connects a fixed set of model signals to refresh. refresh rereads the
 * model and rewrites each step's done state, detail text and button, the pending-setup note and
 * the footer text. agentsDetail and footer are static, so their text depends only on the model
 * they are given. In the App Store edition an agent picker stands under the first step, the lid
 * step is left out, and the first step gets only a disabled Done once an agent is connected.
 */
#include "PelimorUI/onboarding/OnboardingView.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/FinishSetupNote.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/kit/StepButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/onboarding/WelcomeAgentPicker.h"
#include "PelimorUI/onboarding/WelcomeStep.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pelimor {

namespace {

// Room on the left and right of the header, the steps and the error strip.
constexpr int sideSpace = 56;
// The steps' widest, side space included; the error strip's 528 plus two side spaces comes to the
// same 640.
constexpr int contentWidth = 640;
constexpr int errorWidth = 528;
/// The scroller's room above it, below the title strip the screen already starts under.
constexpr int scrollerTop = 2;

/// A step's action: the kit's plain pill.
PillButton *stepButton(const QString &text) {
    return new PillButton(text, PillButtonStyle{.prominent = false});
}

QString name(AgentKind agent) {
    return QString::fromUtf8(std::string(displayName(agent)));
}

/// The welcome's lists of names read "Codex, Cursor": no final "and".
QString joined(const QStringList &names) {
    return names.join(QStringLiteral(", "));
}

/// `widget` centred in a row, as wide as the row allows up to its maximum width.
QHBoxLayout *centred(QWidget *widget) {
    // The widget's stretch of 1000 against 1 on each side gives it nearly all spare width until
    // its maximum width stops it; the rest then splits between the two stretches, centring it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

/// The footer bar: a full-width band in its own colour.
class FooterBar : public QWidget {
public:
    explicit FooterBar(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::footerBar.in(this)); }
};

} // namespace

QString OnboardingView::agentsDetail(const AppModel &model) {
    // The App Store edition never names found agents; its picker below offers them instead.
    const bool appStore = model.edition() == Edition::appStore;
    QStringList connected;
    for (const AppModel::AgentHookRow &row : model.hookRows()) {
        if (row.installed) {
            connected << name(row.agent);
        }
    }
    QStringList found;
    if (!appStore) {
        for (const AppModel::AgentHookRow &row : model.connectableRows()) {
            found << name(row.agent);
        }
    }
    // With nothing connected: in the App Store edition a pointer to the picker; otherwise the
    // found agents, as in "Found Codex, Cursor.", or install advice when none are found.
    if (connected.isEmpty()) {
        if (appStore) {
            return QStringLiteral(
                "Pick the agents you use below. Pelimor asks once for access to each one's settings folder.");
        }
        if (!found.isEmpty()) {
            return QStringLiteral("Found ") + joined(found) + QStringLiteral(".");
        }
        return QStringLiteral("No agents found yet. Install Claude Code, Codex, Gemini CLI or Cursor.");
    }
    // Example: Claude Code connected and Codex found give "Claude Code connected. Codex found.";
    // in the App Store edition with agents still to pick, the tail points to the picker instead.
    QString detail = joined(connected) + QStringLiteral(" connected.");
    if (!appStore && !found.isEmpty()) {
        detail += QStringLiteral(" ") + joined(found) + QStringLiteral(" found.");
    } else if (appStore && !model.connectableRows().empty()) {
        detail += QStringLiteral(" Add more below, or later under Agents.");
    }
    const std::vector<AppModel::PendingSetup> pending = model.pendingSetup();
    if (!pending.empty()) {
        QStringList names;
        for (const AppModel::PendingSetup &entry : pending) {
            names << name(entry.agent);
        }
        // One pending agent "needs", several "need"; the note refresh shows covers only the first
        // of them.
        detail += QStringLiteral(" Next: ") + joined(names) +
                  (pending.size() == 1 ? QStringLiteral(" needs") : QStringLiteral(" need")) +
                  QStringLiteral(" a quick step, shown below.");
    }
    return detail;
}

QString OnboardingView::footer(const AppModel &model, bool trayShown) {
    // Without a tray icon the main window is the application's only presence (closing it quits).
    const QString lives =
        trayShown ? QStringLiteral("Pelimor lives in your system tray.")
                  : QStringLiteral("Your desktop shows no system tray, so Pelimor lives in this window.");
    // Agent mode being on takes precedence; with it off, a connected agent means Done turns it on,
    // through agentModeIfConnected in done.
    if (model.agentOn()) {
        return lives +
               QStringLiteral(" Agent mode is on, so your computer stays awake while your agents work.");
    }
    if (model.connectedCount() > 0) {
        return lives + QStringLiteral(" Agent mode turns on when you click Done.");
    }
    return lives + QStringLiteral(" Both modes start off.");
}

OnboardingView::OnboardingView(AppModel &model, std::function<void()> close, std::function<bool()> trayShown,
                               QWidget *parent)
    : QWidget(parent), model_(model), close_(std::move(close)), trayShown_(std::move(trayShown)) {
    setMinimumWidth(minimumWidth);
    const bool appStore = model_.edition() == Edition::appStore;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The header and the steps scroll when the window is too short for them, so that no step is cut;
    // the error and the footer stay in view. The scroller is the main window's own; the screen
    // already starts below the title strip, so it keeps only a little room above it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *root = new QVBoxLayout(content);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    scroller_ = new SettingsScrollChrome({}, 0, content, this, scrollerTop);
    outer->addWidget(scroller_, 1);

    // Header.
    auto *header = new QWidget(content);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(sideSpace, 28, sideSpace, 22);
    headerColumn->setSpacing(10);
    headerColumn->addWidget(new PelimorLogo(true, 84, header), 0, Qt::AlignHCenter);
    auto *title = new ThemedText(QStringLiteral("Meet Pelimor"), Fonts::system(34, QFont::Bold), Theme::ink,
                                 ThemedText::Shape::line, header);
    headerColumn->addWidget(title, 0, Qt::AlignHCenter);
    auto *intro =
        new ThemedText(QStringLiteral("Keep your computer awake for a set time, or exactly as long as "
                                      "your agents are working. When they finish, it sleeps."),
                       Fonts::system(14), Theme::body, ThemedText::Shape::wrap, header);
    intro->setAlignment(Qt::AlignHCenter);
    // The window is never narrower than the intro's widest line.
    intro->setFixedWidth(420);
    // The intro's height is fixed to what its wrapped text needs at that width, so the header
    // keeps one height whatever the window's width.
    intro->setFixedHeight(intro->heightForWidth(420));
    headerColumn->addWidget(intro, 0, Qt::AlignHCenter);
    root->addWidget(header);

    // Steps.
    auto *steps = new QWidget(content);
    steps->setMaximumWidth(contentWidth);
    steps->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(sideSpace, 0, sideSpace, 0);
    stepColumn->setSpacing(10);

    // Steps are numbered in the order they are added, so without the lid step in the App Store
    // edition the later steps move up by one.
    int number = 1;
    connectStep_ = new WelcomeStep(number++, QStringLiteral("Connect your agents"), nullptr, steps);
    stepColumn->addWidget(connectStep_);
    if (appStore) {
        picker_ = new WelcomeAgentPicker(model_, steps);
        stepColumn->addWidget(picker_);
    }
    // An empty slot that refresh fills with the note for the first pending agent; its holder is
    // hidden while there is none.
    auto *noteHolder = new QWidget(steps);
    setupNoteSlot_ = new QVBoxLayout(noteHolder);
    setupNoteSlot_->setContentsMargins(0, 0, 0, 0);
    stepColumn->addWidget(noteHolder);

    if (!appStore) {
        lidButton_ = stepButton(QStringLiteral("Turn on"));
        connect(lidButton_, &QAbstractButton::clicked, this, [this] { model_.installHelper(); });
        lidStep_ =
            new WelcomeStep(number++, QStringLiteral("Keep awake when the lid is closed"), lidButton_, steps);
        stepColumn->addWidget(lidStep_);
    }

    alertsButton_ = stepButton(QStringLiteral("Allow"));
    connect(alertsButton_, &QAbstractButton::clicked, this, [this] { model_.allowSafetyAlerts(); });
    alertsStep_ = new WelcomeStep(number++, QStringLiteral("Allow safety alerts"), alertsButton_, steps);
    stepColumn->addWidget(alertsStep_);

    const PomelixSwitchStyle regular{.small = false, .showsLabel = false};
    loginSwitch_ = new PomelixSwitch(QStringLiteral("Open Pelimor at login"),
                                     Binding<bool>{[this] { return model_.launchAtLogin(); },
                                                   [this](bool on) { model_.setLaunchAtLogin(on); }},
                                     regular);
    loginStep_ = new WelcomeStep(number++, QStringLiteral("Open Pelimor at login"), loginSwitch_, steps);
    loginStep_->setDetail(
        QStringLiteral("So it's ready after a restart and your modes pick up again on their own."));
    stepColumn->addWidget(loginStep_);

    // The switch is on when the taskbar icon is hidden, so the binding inverts showInDock in both
    // directions.
    menuBarSwitch_ = new PomelixSwitch(QStringLiteral("System tray only"),
                                       Binding<bool>{[this] { return !model_.showInDock(); },
                                                     [this](bool on) { model_.setShowInDock(!on); }},
                                       regular);
    menuBarStep_ = new WelcomeStep(number++, QStringLiteral("System tray only"), menuBarSwitch_, steps);
    menuBarStep_->setDetail(
        QStringLiteral("Hide the taskbar icon and keep Pelimor in the system tray. You can change "
                       "this in Settings any time."));
    stepColumn->addWidget(menuBarStep_);
    root->addLayout(centred(steps));

    root->addStretch(1);

    // The controller's error, above the footer; with none, nothing and no space.
    auto *errorHolder = new QWidget(this);
    // At most 640 wide with its side space, the same as the steps.
    errorHolder->setMaximumWidth(errorWidth + 2 * sideSpace);
    errorHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *errorColumn = new QVBoxLayout(errorHolder);
    errorColumn->setContentsMargins(sideSpace, 0, sideSpace, 12);
    errorColumn->addWidget(new ErrorNote(model_, errorHolder));
    outer->addLayout(centred(errorHolder));
    // Set now and again on each errorChanged; errorHolder is the connection's context, so the
    // connection ends with it.
    errorHolder->setVisible(model_.error().has_value());
    connect(&model_, &AppModel::errorChanged, errorHolder,
            [this, errorHolder] { errorHolder->setVisible(model_.error().has_value()); });

    // Footer.
    auto *bar = new FooterBar(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 14, 20, 14);
    footer_ = new ThemedText(QString(), Fonts::system(11), Theme::secondary, ThemedText::Shape::wrap, bar);
    // Centred on the height of the button beside it.
    footer_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    barRow->addWidget(footer_, 1);
    doneButton_ = new PillButton(QStringLiteral("Done"), PillButtonStyle{.prominent = true}, bar);
    connect(doneButton_, &QAbstractButton::clicked, this, &OnboardingView::done);
    barRow->addWidget(doneButton_);
    outer->addWidget(bar);

    // Every listed model change reruns refresh in full. The signal pointers share one braced list,
    // so they must all have one type.
    for (const auto changed :
         {&AppModel::hookRowsChanged, &AppModel::setupStatusChanged, &AppModel::verifiedAgentsChanged,
          &AppModel::setupDismissedChanged, &AppModel::helperStatusChanged, &AppModel::alertPermissionChanged,
          &AppModel::launchAtLoginChanged, &AppModel::showInDockChanged, &AppModel::agentOnChanged,
          &AppModel::hookWorkChanged}) {
        connect(&model_, changed, this, &OnboardingView::refresh);
    }
    // Notifications may have been allowed in the desktop's settings meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only while the screen is shown, each time the application becomes active.
        if (state == Qt::ApplicationActive && isVisible()) {
            model_.refreshAlertPermission();
        }
    });
    // Fills every step once, before any signal arrives.
    refresh();
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a window being restored; only
    // shows the application makes recheck the install state and the alert permission.
    if (!event->spontaneous()) {
        model_.refreshInstallState();
        model_.refreshAlertPermission();
    }
}

void OnboardingView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::panel.in(this));
}

void OnboardingView::keyPressEvent(QKeyEvent *event) {
    // Done is the screen's default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::connectAgents() {
    model_.connectAllFromWelcome();
}

void OnboardingView::done() {
    // Agent mode goes on first when something is connected, then onboarding is marked done; with
    // no close_ callback the screen stays where it is.
    model_.agentModeIfConnected();
    model_.setOnboardingDone(true);
    if (close_) {
        close_();
    }
}

void OnboardingView::refresh() {
    const bool appStore = model_.edition() == Edition::appStore;
    const int connected = model_.connectedCount();

    connectStep_->setDone(connected > 0);
    connectStep_->setDetail(agentsDetail(model_));
    if (!appStore) {
        // The Connect button is made on the first refresh only and set as the step's action;
        // connectButton_ and connectAllButton_ then point at the same button.
        if (connectAllButton_ == nullptr) {
            connectAllButton_ = new StepButton(QStringLiteral("Connect"), StepButton::connectingText(),
                                               PillButtonStyle{.prominent = false});
            connectButton_ = connectAllButton_;
            connect(connectButton_, &QAbstractButton::clicked, this, &OnboardingView::connectAgents);
            connectStep_->setAction(connectButton_);
        }
        const bool connecting =
            std::any_of(model_.hookWork().begin(), model_.hookWork().end(),
                        [](const auto &work) { return work.second == AppModel::HookWork::connecting; });
        // It shows its working state only while some agent's hook is connecting and none is
        // connected yet; once one connects, the working state ends.
        connectAllButton_->setWorking(connecting && connected == 0);
        // Text and enabling change only when not working, leaving the working look alone. Enabled
        // only while nothing is connected and some agent can be connected.
        if (!connectAllButton_->working()) {
            connectButton_->setText(connected > 0 ? QStringLiteral("Done") : QStringLiteral("Connect"));
            connectButton_->setEnabled(connected == 0 && !model_.connectableRows().empty());
        }
    } else if (connected > 0 && connectButton_ == nullptr) {
        connectButton_ = stepButton(QStringLiteral("Done"));
        connectButton_->setEnabled(false);
        connectStep_->setAction(connectButton_);
    } else if (connected == 0 && connectButton_ != nullptr) {
        connectStep_->setAction(nullptr);
        connectButton_ = nullptr;
    }

    // Empties the slot on each refresh: each old note is hidden at once and deleted later by the
    // event loop, and its layout item is freed now.
    while (QLayoutItem *item = setupNoteSlot_->takeAt(0)) {
        if (QWidget *note = item->widget()) {
            note->hide();
            note->deleteLater();
        }
        delete item;
    }
    const std::vector<AppModel::PendingSetup> pending = model_.pendingSetup();
    // A note only once something is connected and setup is pending, and only for the first pending
    // agent, as agentsDetail's "Next:" sentence says.
    if (connected > 0 && !pending.empty()) {
        auto *note =
            new FinishSetupNote(pending.front().agent, pending.front().steps, setupNoteSlot_->parentWidget());
        setupNoteSlot_->addWidget(note);
        note->show();
    }
    setupNoteSlot_->parentWidget()->setVisible(connected > 0 && !pending.empty());

    if (lidStep_ != nullptr) {
        const bool lidDone = model_.lidModeAvailable();
        // A copy that cannot set up the helper says what would help in place of the step's detail,
        // and its button stays off.
        const HelperLink::Status &helper = model_.helperStatus();
        // When lid mode is not available and the helper is unavailable, the step shows the
        // helper's reason and its button stays disabled.
        const bool cannotSetUp = !lidDone && helper.kind == HelperLink::Status::Kind::unavailable;
        lidStep_->setDone(lidDone);
        lidStep_->setDetail(cannotSetUp ? QString::fromStdString(helper.reason)
                                        : QStringLiteral("Runs continue with the lid shut. The system then "
                                                         "asks once for an administrator's password."));
        lidButton_->setText(lidDone ? QStringLiteral("Done") : QStringLiteral("Turn on"));
        lidButton_->setEnabled(!lidDone && !cannotSetUp);
    }

    const AlertPermission permission = model_.alertPermission();
    alertsStep_->setDone(permission == AlertPermission::allowed);
    alertsStep_->setDetail(
        permission == AlertPermission::off
            ? QStringLiteral("Notifications are off for Pelimor. Turn them on in Settings so a "
                             "safety stop can tell you.")
            : QStringLiteral("Only used when low battery or heat makes Pelimor let the computer "
                             "sleep mid-run."));
    // Any permission other than allowed or off keeps "Allow".
    switch (permission) {
    case AlertPermission::allowed:
        alertsButton_->setText(QStringLiteral("Done"));
        break;
    case AlertPermission::off:
        alertsButton_->setText(QStringLiteral("Open Settings"));
        break;
    default:
        alertsButton_->setText(QStringLiteral("Allow"));
        break;
    }
    alertsButton_->setEnabled(permission != AlertPermission::allowed);

    loginStep_->setDone(model_.launchAtLogin());
    // The switches reread their bindings so they show the model's current values.
    loginSwitch_->refresh();
    menuBarStep_->setDone(!model_.showInDock());
    menuBarSwitch_->refresh();

    // An empty trayShown_ callback counts as a tray being shown.
    footer_->setText(footer(model_, !trayShown_ || trayShown_()));
}

} // namespace pelimor
