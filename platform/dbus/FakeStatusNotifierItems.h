#pragma once
// StatusNotifierItems with the answer a test sets, counting how often it was asked.

#include "platform/dbus/StatusNotifierWatcher.h"

namespace pelimor::platform {

class FakeStatusNotifierItems final : public StatusNotifierItems {
public:
    explicit FakeStatusNotifierItems(std::optional<bool> answer = std::nullopt) : answer(answer) {}

    std::optional<bool> answer;
    int asked = 0;

    std::optional<bool> listsThisProcess() override {
        ++asked;
        return answer;
    }
};

} // namespace pelimor::platform
