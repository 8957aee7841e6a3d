/*
 * Checks how AppModel reads and changes the notification permission for safety alerts, using the
 * harness's fake notifier in place of the system service. A refresh only hands its answer to the
 * main queue, so the permission stays unknown until the harness runs pending work. Allowing alerts
 * asks the service only while the permission is notAsked, and opens the notification settings for
 * the direct edition's bundle only when it is off. An answer delivered after the harness has
 * stopped the model must do no harm.
 */
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

TEST(AppModelAlerts, ThePermissionIsUnknownUntilReadAndThenFollowsTheService) {
    AppHarness h;
    AppModel &model = h.start();
    EXPECT_EQ(model.alertPermission(), AlertPermission::unknown);

    h.notifier().current = AlertPermission::off;
    model.refreshAlertPermission();
    // The refresh returns before the service's answer is applied.
    EXPECT_EQ(model.alertPermission(), AlertPermission::unknown) << "set on the main queue, not in the call";
    h.runPending();
    EXPECT_EQ(model.alertPermission(), AlertPermission::off);
}

TEST(AppModelAlerts, AllowingAsksOnlyWhenUndecidedAndOpensTheSettingsOnlyWhenTurnedOff) {
    struct Case {
        const char *name;
        AlertPermission before;
        bool grants;
        int requests;
        bool opensSettings;
        AlertPermission after;
    };
    const std::vector<Case> cases = {
        {"not asked, the user allows", AlertPermission::notAsked, true, 1, false, AlertPermission::allowed},
        {"not asked, the user refuses", AlertPermission::notAsked, false, 1, false, AlertPermission::off},
        {"off", AlertPermission::off, true, 0, true, AlertPermission::off},
        {"allowed", AlertPermission::allowed, true, 0, false, AlertPermission::allowed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = h.start();
        h.notifier().current = c.before;
        h.notifier().grants = c.grants;
        model.refreshAlertPermission();
        // The refresh is drained first, so each case starts from its own before permission rather
        // than unknown.
        h.runPending();

        model.allowSafetyAlerts();
        h.runPending();
        // requests counts calls to requestPermission: one only for a notAsked start, whatever the
        // user answers.
        EXPECT_EQ(h.notifier().requests, c.requests);
        EXPECT_EQ(model.alertPermission(), c.after);
        if (c.opensSettings) {
            EXPECT_EQ(h.openedSettings(),
                      std::vector<std::string>{"notifications?id=" + std::string(bundleID(Edition::direct))});
        } else {
            EXPECT_TRUE(h.openedSettings().empty());
        }
    }
}

TEST(AppModelAlerts, AnAnswerArrivingAfterTheControllerWentChangesNothing) {
    // A service that answers later, from wherever it likes.
    class LateNotifier final : public SafetyNotifying {
    public:
        std::function<void(AlertPermission)> pending;
        void permission(std::function<void(AlertPermission)> completion) override {
            pending = std::move(completion);
        }
        // Both methods answer at once; only the permission read is held back for later.
        void requestPermission(std::function<void(bool)> completion) override { completion(true); }
        void postSafetyStop(const std::string &) override {}
    };
    auto notifier = std::make_shared<LateNotifier>();
    AppHarness h;
    h.services().notifier = notifier;
    h.start().refreshAlertPermission();
    h.stop();
    // The refresh must have handed its completion over before stop; calling it afterwards and
    // draining the queue should end the test without a crash.
    ASSERT_TRUE(notifier->pending);
    notifier->pending(AlertPermission::allowed);
    h.runPending();
}
