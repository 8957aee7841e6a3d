/*
 * Builds the Updates form section from a shared update checker. With no checker, or one that is
 * not available, it shows only a note. Otherwise it shows a switch row bound to the section's own
 * automatic_ flag and a trailing "Check now" button. The flag is read from the checker once, on
 * the first show. Every later change goes through setAutomatic, which writes to the checker and
 * refreshes the switch.
 */
#include "PelimorUI/window/UpdatesSection.h"

#include "PelimorApp/UpdateChecking.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/LabeledText.h"
#include "PelimorUI/window/SwitchRow.h"

#include <QHBoxLayout>
#include <QPushButton>

#ifndef PELIMOR_UPDATE_RELEASE_HOST
// A build may define the host itself; this default applies only when none is given.
#define PELIMOR_UPDATE_RELEASE_HOST "marblequiver.studio"
#endif

namespace pelimor {

QString UpdatesSection::releaseHost() {
    return QStringLiteral(PELIMOR_UPDATE_RELEASE_HOST);
}

UpdatesSection::UpdatesSection(std::shared_ptr<UpdateChecking> updater, QWidget *parent)
    : FormSection("Updates", parent), updater_(std::move(updater)) {
    if (!updater_ || !updater_->isAvailable()) {
        // Not an error: a build without a feed just says where release builds look.
        addRow(new LabeledText("Updates aren't set up in this build",
                               "Release builds check " + releaseHost() + " for new versions."));
        return;
    }
    automaticRow_ = new SwitchRow("Check for updates automatically",
                                  {[this] { return automatic_; }, [this](bool on) { setAutomatic(on); }});
    addRow(automaticRow_);
    auto *checkRow = new QWidget;
    auto *line = new QHBoxLayout(checkRow);
    line->setContentsMargins(0, 0, 0, 0);
    // The stretch before the button pushes it to the trailing edge.
    line->addStretch(1);
    checkNow_ = new QPushButton("Check now", checkRow);
    checkNow_->setFont(FormStyle::body());
    // updater_ is non-null here, because the early return above handles a null or unavailable
    // checker.
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_->checkForUpdates(); });
    line->addWidget(checkNow_);
    addRow(checkRow);
}

void UpdatesSection::showEvent(QShowEvent *event) {
    FormSection::showEvent(event);
    // A null row means the note was shown instead, so there is no checker to read.
    if (automaticRow_ == nullptr || firstReadDone_) {
        return;
    }
    firstReadDone_ = true;
    setAutomatic(updater_->automaticallyChecksForUpdates());
}

void UpdatesSection::setAutomatic(bool on) {
    // Every change goes to the checker; the first false is no change, so it is never written.
    if (automatic_ == on) {
        return;
    }
    automatic_ = on;
    updater_->setAutomaticallyChecksForUpdates(on);
    automaticRow_->refresh();
}

} // namespace pelimor
