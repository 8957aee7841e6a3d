#pragma once
// The Settings tab's "Updates" section over the controller's update checker: a switch for the
// automatic check and a "Check now" button, or, in a build whose checker is not set up, a note that
// says where release builds look for new versions.

#include "PelimorUI/window/FormSection.h"

#include <memory>

class QPushButton;

namespace pelimor {

class SwitchRow;
class UpdateChecking;

class UpdatesSection : public FormSection {
    Q_OBJECT
public:
    UpdatesSection(std::shared_ptr<UpdateChecking> updater, QWidget *parent = nullptr);

    /// The host release builds check, a setting of the build.
    static QString releaseHost();

    /// The section's copy of the checker's automatic-check flag, as the switch shows it.
    bool automatic() const { return automatic_; }
    /// None while the checker is not set up.
    SwitchRow *automaticRow() const { return automaticRow_; }
    QPushButton *checkNowButton() const { return checkNow_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setAutomatic(bool on);

    std::shared_ptr<UpdateChecking> updater_;
    /// Starts false; taken from the checker when the switch is first shown.
    bool automatic_ = false;
    bool firstReadDone_ = false;
    SwitchRow *automaticRow_ = nullptr;
    QPushButton *checkNow_ = nullptr;
};

} // namespace pelimor
