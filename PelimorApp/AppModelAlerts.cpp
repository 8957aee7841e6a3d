// Whether the safety notifications may be shown, as the welcome screen offers them. The
// notification service keeps the user's decision; the controller only reads it again when asked.

#include "PelimorApp/AppModel.h"

namespace pelimor {

void AppModel::refreshAlertPermission() {
    // The answer may come on any thread, and also before `permission` returns.
    notifier_->permission([queue = services_.queue, weak = QPointer<AppModel>(this)](AlertPermission answer) {
        queue->post([weak, answer] {
            if (weak) {
                weak->setAlertPermission(answer);
            }
        });
    });
}

void AppModel::allowSafetyAlerts() {
    switch (alertPermission_) {
    case AlertPermission::allowed:
        return;
    case AlertPermission::off:
        // Only the user can turn them back on, in the desktop's settings.
        if (openSystemSettings) {
            openSystemSettings(AppServices::notificationSettingsAddress(bundleID(edition_)));
        }
        return;
    case AlertPermission::unknown:
    case AlertPermission::notAsked:
        // Whatever the answer, the permission is read again so that the published state follows
        // what the user decided.
        notifier_->requestPermission([queue = services_.queue, weak = QPointer<AppModel>(this)](bool) {
            queue->post([weak] {
                if (weak) {
                    weak->refreshAlertPermission();
                }
            });
        });
        return;
    }
}

} // namespace pelimor
