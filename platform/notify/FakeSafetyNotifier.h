#pragma once
// SafetyNotifying with answers a test sets; records what was posted and asked.

#include "platform/notify/SafetyNotifying.h"

#include <vector>

namespace pelimor::platform {

class FakeSafetyNotifier final : public SafetyNotifying {
public:
    AlertPermission current = AlertPermission::notAsked;
    /// What the user decides when asked: the permission becomes allowed or off.
    bool grants = true;
    int requests = 0;
    std::vector<std::string> posted;

    void permission(std::function<void(AlertPermission)> completion) override { completion(current); }
    void requestPermission(std::function<void(bool)> completion) override {
        ++requests;
        current = grants ? AlertPermission::allowed : AlertPermission::off;
        completion(grants);
    }
    void postSafetyStop(const std::string &message) override { posted.push_back(message); }
};

} // namespace pelimor::platform
