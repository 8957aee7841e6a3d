/*
 * Builds the update card: a look with a tinted arrow symbol and a green-outlined tile, a title, a
 * subtitle naming the version, and a pill button that runs the stored install action when pressed.
 */
#include "PelimorUI/panel/UpdateAvailableRow.h"

#include "PelimorUI/kit/PillButton.h"

namespace pelimor {

UpdateAvailableRow::UpdateAvailableRow(const QString &version, std::function<void()> install, QWidget *parent)
    : OptionCard(
          [] {
              Look look;
              look.iconSize = 15;
              look.iconWeight = QFont::Medium;
              look.iconColor = Theme::pomelix;
              look.tileFill = Theme::lidTile;
              // Set apart from the lid and screen cards by its greener outline.
              look.border = Theme::legendSelectedBorder;
              return look;
          }(),
          parent),
      install_(std::move(install)) {
    setSymbol(QStringLiteral("arrow.down.circle"));
    setTitle(QStringLiteral("Update available"));
    setVersion(version);
    auto *button = new PillButton(QStringLiteral("Update"), PillButtonStyle{true});
    // The handler reads install_ at press time, so an action given later through setInstall
    // replaces this one; an empty action makes the press do nothing.
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (install_) {
            install_();
        }
    });
    setControl(button);
}

void UpdateAvailableRow::setVersion(const QString &version) {
    setSubtitle(QStringLiteral("Pelimor ") + version + QStringLiteral(" is ready to install"));
}

} // namespace pelimor
