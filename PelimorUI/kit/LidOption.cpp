/*
 * Builds the lid section's caption and two option cards. LidSectionLabel paints a fixed uppercase
 * caption at a given size, sizes itself to that text and is announced as a heading. LidOption
 * takes its title, subtitle and control from the model's edition, helper status and lid-closed
 * setting, and replaces the control only when the kind of control needed changes. ScreenOption
 * holds one switch bound to the model's keep-screen-on flag and changes its symbol and subtitle
 * with it. Both cards refresh from model signals and once when constructed.
 */
#include "PelimorUI/kit/LidOption.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/kit/WindowRequests.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

LidSectionLabel::LidSectionLabel(qreal size, QWidget *parent) : QWidget(parent), size_(size) {
    KitAccessibility::setRole(this, QAccessible::Heading);
    // Screen readers get the words in sentence case, while the painted text is uppercase.
    setAccessibleName(QStringLiteral("Lid closed"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString LidSectionLabel::text() const {
    return QStringLiteral("LID CLOSED");
}

QFont LidSectionLabel::font() const {
    QFont font = Fonts::system(size_, QFont::DemiBold);
    // Uses the same letter spacing as Fonts::caption, but at the caller's size rather than a fixed
    // 11.
    font.setLetterSpacing(QFont::AbsoluteSpacing, Fonts::captionLetterSpacing);
    return font;
}

QSize LidSectionLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The hint is the text's advance and line height, each rounded up so the whole text fits. An
    // advance of 71.3 gives a width of 72.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text())), std::ceil(metrics.height())).toSize();
}

QSize LidSectionLabel::minimumSizeHint() const {
    // The minimum equals the hint, so a layout cannot squeeze the caption narrower than its text.
    return sizeHint();
}

void LidSectionLabel::paintEvent(QPaintEvent *) {
    const QColor ink = Theme::secondary.in(this);
    const QString words = text();
    QPainter p(this);
    p.setFont(font());
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, words);
}

// Large cards get more padding, a larger radius and a larger tile and icon. The icon and tile
// colours are the same at both sizes.
OptionCard::Look LidOption::sizes(bool large) {
    Look look;
    look.verticalPadding = large ? 14 : 12;
    look.radius = large ? 12 : 11;
    look.tileSide = large ? 40 : 32;
    look.tileRadius = large ? 10 : 8;
    look.iconSize = large ? 18 : 14;
    look.iconColor = Theme::pomelixDeep;
    look.tileFill = Theme::lidTile;
    return look;
}

LidOption::LidOption(AppModel &model, WindowRequests *windows, bool large, QWidget *parent)
    : OptionCard(sizes(large), parent), model_(model), windows_(windows) {
    setSymbol(QStringLiteral("laptopcomputer"));
    connect(&model_, &AppModel::helperStatusChanged, this, &LidOption::refresh);
    connect(&model_, &AppModel::settingsChanged, this, &LidOption::refresh);
    refresh();
}

QString LidOption::subtitle(const AppModel &model) {
    using Kind = HelperLink::Status::Kind;
    // The app-store edition shows one fixed line, whatever the helper's status.
    if (model.edition() == Edition::appStore) {
        return QStringLiteral("Keep the lid open while your agents work");
    }
    switch (model.helperStatus().kind) {
    case Kind::needsApproval:
        return QStringLiteral("Approve it in the password prompt");
    case Kind::enabled:
        // Only with the helper enabled does the line follow the lid-closed setting.
        return model.settings().lidClosedMode ? QStringLiteral("Runs continue with the lid shut")
                                              : QStringLiteral("The computer sleeps when you close it");
    case Kind::unavailable:
        return QStringLiteral("Not available in this setup");
    case Kind::notInstalled:
        break;
    }
    // A helper that is not installed falls through to here.
    return QStringLiteral("Needs a one-time approval");
}

void LidOption::refresh() {
    const bool appStore = model_.edition() == Edition::appStore;
    setTitle(appStore ? QStringLiteral("Closing the lid puts the computer to sleep")
                      : QStringLiteral("Stay awake when closed"));
    setSubtitle(subtitle(model_));
    using Kind = HelperLink::Status::Kind;
    const Kind helper = model_.helperStatus().kind;
    // A copy that cannot set the helper up offers no "Set up" it cannot keep: its button opens the
    // Lid closed tab, which tells what would help.
    const Control wanted = appStore                      ? Control::none
                           : helper == Kind::enabled     ? Control::toggle
                           : helper == Kind::unavailable ? Control::details
                                                         : Control::setUp;
    // The control is replaced only on the first refresh or when the kind needed changes. A
    // settings change while the helper is enabled keeps the same switch and only refreshes it
    // below.
    if (!built_ || wanted != control_) {
        built_ = true;
        control_ = wanted;
        switch (wanted) {
        case Control::none:
            setControl(nullptr);
            break;
        case Control::toggle: {
            // The binding holds a pointer to the model. It reads lidClosedMode on each refresh,
            // and it writes back a whole copy of the settings with only that field changed.
            AppModel *model = &model_;
            auto *toggle =
                new PomelixSwitch(QStringLiteral("Keep awake when lid is closed"),
                                  Binding<bool>{[model] { return model->settings().lidClosedMode; },
                                                [model](bool on) {
                                                    PolicySettings settings = model->settings();
                                                    settings.lidClosedMode = on;
                                                    model->setSettings(settings);
                                                }},
                                  PomelixSwitchStyle{false, false});
            setControl(toggle);
            break;
        }
        case Control::setUp:
        case Control::details: {
            // Set up and Details share one button that opens settings on the Lid closed tab.
            // Without a window requester the click does nothing.
            auto *setUp = new PillButton(wanted == Control::details ? QStringLiteral("Details")
                                                                    : QStringLiteral("Set up"),
                                         PillButtonStyle{true});
            connect(setUp, &QAbstractButton::clicked, this, [this] {
                if (windows_) {
                    windows_->openSettings(SettingsTab::lidClosed);
                }
            });
            setControl(setUp);
            break;
        }
        }
    }
    // A switch, whether new or kept, is refreshed to show the current setting; the other controls
    // need nothing here.
    if (auto *toggle = qobject_cast<PomelixSwitch *>(control())) {
        toggle->refresh();
    }
    // A new title, subtitle or control can change the card's size, so the layout is asked to
    // measure it again.
    updateGeometry();
}

ScreenOption::ScreenOption(AppModel &model, QWidget *parent)
    : OptionCard(
          [] {
              Look look;
              look.iconColor = Theme::body;
              look.tileFill = Theme::tile;
              return look;
          }(),
          parent),
      model_(model) {
    setTitle(QStringLiteral("Keep the screen on"));
    // As with the lid switch, the binding holds a pointer to the model and reads and sets
    // keepScreenOn directly.
    AppModel *owner = &model_;
    setControl(new PomelixSwitch(QStringLiteral("Keep the screen on"),
                                 Binding<bool>{[owner] { return owner->keepScreenOn(); },
                                               [owner](bool on) { owner->setKeepScreenOn(on); }},
                                 PomelixSwitchStyle{false, false}));
    // Only keepScreenOnChanged is watched, since the symbol, subtitle and switch all follow that
    // one flag.
    connect(&model_, &AppModel::keepScreenOnChanged, this, &ScreenOption::refresh);
    refresh();
}

void ScreenOption::refresh() {
    const bool on = model_.keepScreenOn();
    setSymbol(on ? QStringLiteral("sun.max") : QStringLiteral("moon.zzz"));
    setSubtitle(on ? QStringLiteral("Stays on and unlocked while awake")
                   : QStringLiteral("Turns off and locks as usual"));
    // The control set in the constructor is a PomelixSwitch, so a static cast is used.
    static_cast<PomelixSwitch *>(control())->refresh();
}

} // namespace pelimor
