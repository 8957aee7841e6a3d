/*
 * Builds the lid-closed page. Every edition shows the helper explanation; only the direct edition
 * adds the helper's status, error line, approval steps and a Set up / Remove helper button,
 * followed by the lid switches and the always-on safety notes. Each switch reads and writes the
 * model through a getter/setter pair. Outside the direct edition none of these widgets exist, so
 * refresh returns at once on the null button. In the direct edition, refresh runs after
 * construction, after each click and on each model signal about the helper, errors or lid
 * settings, rewriting the texts, the visibility and the enabled states.
 */
#include "PelimorUI/window/LidClosedTab.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormSection.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/HelperApprovalSteps.h"
#include "PelimorUI/window/LabeledText.h"
#include "PelimorUI/window/SwitchRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelimor {

namespace {

using Status = HelperLink::Status;

/// The laptop symbol on its tinted tile. Decorative: the title beside it says what it is.
class LidTile final : public QWidget {
public:
    explicit LidTile(QWidget *parent) : QWidget(parent) { setFixedSize(side, side); }

    static constexpr int side = 40;
    static constexpr qreal radius = 10;
    static constexpr qreal symbolSize = 20;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::lidTile.in(this));
        p.drawPath(ContinuousCorners::path(QRectF(rect()), radius));
        const QRectF symbol((side - symbolSize) / 2, (side - symbolSize) / 2, symbolSize, symbolSize);
        SystemSymbol::paint(p, u"laptopcomputer", symbol, Theme::pomelixDeep.in(this));
    }
};

bool isHelperError(const std::optional<AppModel::AppError> &error) {
    // Only an error whose source kind is the helper belongs on this page; any other error, or
    // none, leaves the error line empty and hidden.
    return error && error->source.kind == AppModel::AppError::Source::Kind::helper;
}

} // namespace

LidClosedTab::LidClosedTab(AppModel &model, QWidget *parent) : FormPage(parent), model_(model) {
    const bool direct = model.edition() == Edition::direct;
    QVBoxLayout *page = column();

    // The helper.
    auto *helper = new FormSection(QString(), this);
    auto *helperRow = new QWidget;
    auto *line = new QHBoxLayout(helperRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    // Top alignment keeps the tile level with the title while the text beside it wraps over
    // several lines.
    line->addWidget(new LidTile(helperRow), 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(new ThemedText("Keep awake when lid is closed", FormStyle::body(QFont::Bold), Theme::ink,
                                   ThemedText::Shape::wrap, helperRow));
    text->addWidget(
        new ThemedText("A laptop normally goes to sleep as soon as you close the lid. Pelimor can "
                       "keep it running so your agents "
                       "finish, even in your bag. That needs a small helper with system rights, "
                       "which the system asks you to "
                       "approve once with an administrator's password.",
                       FormStyle::callout(), Theme::secondary, ThemedText::Shape::wrap, helperRow));
    if (direct) {
        // The status and error texts start empty; refresh fills them in.
        status_ = new ThemedText(QString(), FormStyle::caption(), Theme::secondary, ThemedText::Shape::wrap,
                                 helperRow);
        text->addWidget(status_);
        error_ = new ThemedText(QString(), FormStyle::callout(), Theme::danger, ThemedText::Shape::wrap,
                                helperRow);
        text->addWidget(error_);
        approval_ = new HelperApprovalSteps(helperRow);
        text->addWidget(approval_);
    }
    line->addLayout(text, 1);
    if (direct) {
        helperButton_ = new QPushButton(helperRow);
        helperButton_->setFont(FormStyle::body());
        connect(helperButton_, &QPushButton::clicked, this, &LidClosedTab::helperButtonClicked);
        line->addWidget(helperButton_, 0, Qt::AlignTop);
    }
    helper->addRow(helperRow);
    page->addWidget(helper);

    if (direct) {
        auto *switches = new FormSection("While Manual or Agent mode is on", this);
        stayAwake_ = new SwitchRow("Stay awake with the lid closed",
                                   {[&model] { return model.settings().lidClosedMode; },
                                    [&model](bool on) {
                                        // The whole settings value is copied, one field changed
                                        // and the copy handed back, so every other setting keeps
                                        // its value.
                                        PolicySettings changed = model.settings();
                                        changed.lidClosedMode = on;
                                        // The setter saves and runs a pass.
                                        model.setSettings(changed);
                                    }});
        switches->addRow(stayAwake_);
        // Whether this switch is enabled depends on the Stay awake switch; refresh sets it.
        onBattery_ =
            new SwitchRow("Allow on battery", "When off, this only works while the computer is plugged in",
                          {[&model] { return model.settings().lidClosedOnBattery; },
                           [&model](bool on) {
                               PolicySettings changed = model.settings();
                               changed.lidClosedOnBattery = on;
                               model.setSettings(changed);
                           }});
        switches->addRow(onBattery_);
        screenOff_ =
            new SwitchRow("Turn the screen off",
                          "Saves battery and keeps the computer cooler. Otherwise the screen can stay on "
                          "under the lid",
                          {[&model] { return model.screenOffOnLidClose(); },
                           [&model](bool on) { model.setScreenOffOnLidClose(on); }});
        switches->addRow(screenOff_);
        externalOff_ =
            new SwitchRow("Turn external displays off",
                          "When the lid closes and nobody is using the keyboard or mouse. Your agents "
                          "keep running; move the mouse to bring the display back",
                          {[&model] { return model.externalOffOnLidClose(); },
                           [&model](bool on) { model.setExternalOffOnLidClose(on); }});
        switches->addRow(externalOff_);
        chime_ = new SwitchRow("Play a sound when the lid closes",
                               "So you know the computer is still running before you put it in your bag",
                               {[&model] { return model.lidClosedChime(); },
                                [&model](bool on) { model.setLidClosedChime(on); }});
        switches->addRow(chime_);
        page->addWidget(switches);

        auto *safety = new FormSection("Lid-closed safety (always on)", this);
        safety->addRow(new LabeledText("If Pelimor stops", "Normal sleep comes back within 30 seconds"));
        safety->addRow(new LabeledText("After a restart",
                                       "Normal sleep until Pelimor opens, then your settings apply again"));
        safety->addRow(new LabeledText(
            "When keep-awake ends", "If the lid is still closed, the computer goes to sleep straight away"));
        safety->setFootnote("The battery floor and temperature limit apply too. Change them in Settings.",
                            Theme::secondary);
        page->addWidget(safety);

        // All six signals go to the same refresh, so any change rewrites the whole page and keeps
        // each switch's value and enabled state in step with the model.
        for (auto changed : {&AppModel::helperStatusChanged, &AppModel::errorChanged,
                             &AppModel::settingsChanged, &AppModel::screenOffOnLidCloseChanged,
                             &AppModel::externalOffOnLidCloseChanged, &AppModel::lidClosedChimeChanged}) {
            connect(&model, changed, this, &LidClosedTab::refresh);
        }
    }
    page->addStretch(1);
    // This also runs in other editions, where refresh returns at once.
    refresh();
}

void LidClosedTab::refresh() {
    if (helperButton_ == nullptr) {
        return;
    }
    const Status &status = model_.helperStatus();
    const bool enabled = status == Status::enabled();
    // On Linux the approval is the password prompt of the registration, open from the click on
    // "Set up" until the registration answers.
    const bool awaiting =
        !enabled && (status.kind == Status::Kind::needsApproval || model_.awaitingHelperApproval());

    QString text;
    // The status text takes the first case that applies: enabled, then waiting, then unavailable
    // with its reason, else Not set up. So a registration in progress shows the waiting text even
    // when the status kind is unavailable.
    if (enabled) {
        text = "Ready to use";
    } else if (awaiting) {
        text = "Waiting for you to approve the helper in the password prompt";
    } else if (status.kind == Status::Kind::unavailable) {
        text = QString::fromStdString(status.reason);
    } else {
        text = "Not set up";
    }
    status_->setText("Status: " + text);

    const auto &error = model_.error();
    error_->setText(isHelperError(error) ? QString::fromStdString(error->message) : QString());
    // The text is cleared as well as hidden, so a stale message is not left behind.
    error_->setVisible(isHelperError(error));
    approval_->setVisible(awaiting);

    helperButton_->setText(enabled ? "Remove helper" : "Set up");
    // The button is prominent as Set up and plain as Remove helper.
    FormStyle::setProminent(helperButton_, !enabled);
    // A copy that cannot set up the helper offers no button that could not work: its status says
    // what would help instead.
    helperButton_->setVisible(status.kind != Status::Kind::unavailable);
    // A second registration while the password prompt is open would stack a second prompt on it.
    helperButton_->setEnabled(enabled || !model_.awaitingHelperApproval());

    const bool available = model_.lidModeAvailable();
    const bool lidMode = model_.settings().lidClosedMode;
    stayAwake_->setEnabled(available);
    // Allow on battery needs lid mode to be available and Stay awake to be on, so it greys out
    // while the main switch is off.
    onBattery_->setEnabled(available && lidMode);
    screenOff_->setEnabled(available);
    // The external-displays switch stays enabled even when lid mode is unavailable.
    externalOff_->setEnabled(true);
    chime_->setEnabled(available);
    for (SwitchRow *row : {stayAwake_, onBattery_, screenOff_, externalOff_, chime_}) {
        // Each row re-reads its getter, so a value changed elsewhere shows here.
        row->refresh();
    }
    // Rows and the approval card may have been shown or hidden, so the page's height is
    // recomputed.
    updateGeometry();
}

void LidClosedTab::helperButtonClicked() {
    // Chooses by the status at the moment of the click: enabled removes the helper, and any other
    // status installs it.
    if (model_.helperStatus() == Status::enabled()) {
        // Returns at once; the status follows when the removal is done.
        model_.uninstallHelper();
    } else {
        model_.installHelper();
    }
    // Refreshing straight away disables the button as soon as the model reports an approval in
    // progress, before any signal arrives.
    refresh();
}

} // namespace pelimor
