#pragma once
// The Lid closed tab: setting up, approving and removing the privileged helper that keeps the
// computer awake with its lid closed, the lid-closed options, and the safety rules that always apply.
// The helper itself is the controller's business; the tab shows its status and calls the
// controller's helper operations. The app-store edition, which has no helper, shows the explanation
// alone.

#include "PelimorUI/window/FormPage.h"

class QPushButton;

namespace pelimor {

class AppModel;
class ThemedText;
class HelperApprovalSteps;
class SwitchRow;

class LidClosedTab : public FormPage {
    Q_OBJECT
public:
    LidClosedTab(AppModel &model, QWidget *parent = nullptr);

    /// The helper row's trailing button; none in the app-store edition.
    QPushButton *helperButton() const { return helperButton_; }
    /// None in the app-store edition.
    ThemedText *statusLine() const { return status_; }
    /// The helper's current error, shown under the status while there is one.
    ThemedText *helperError() const { return error_; }
    HelperApprovalSteps *approvalSteps() const { return approval_; }

    /// The five switch rows in order; none in the app-store edition.
    SwitchRow *stayAwakeRow() const { return stayAwake_; }
    SwitchRow *onBatteryRow() const { return onBattery_; }
    SwitchRow *screenOffRow() const { return screenOff_; }
    SwitchRow *externalOffRow() const { return externalOff_; }
    SwitchRow *chimeRow() const { return chime_; }

private:
    void refresh();
    void helperButtonClicked();

    AppModel &model_;
    ThemedText *status_ = nullptr;
    ThemedText *error_ = nullptr;
    HelperApprovalSteps *approval_ = nullptr;
    QPushButton *helperButton_ = nullptr;
    SwitchRow *stayAwake_ = nullptr;
    SwitchRow *onBattery_ = nullptr;
    SwitchRow *screenOff_ = nullptr;
    SwitchRow *externalOff_ = nullptr;
    SwitchRow *chime_ = nullptr;
};

} // namespace pelimor
