#pragma once
// Preferences in memory, keeping each value's kind as given, with a record of every write.

#include "PelimorApp/SettingsStore.h"
#include "tests/app/support/Journal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelimor::testing {

class FakeSettingsStore final : public SettingsStore {
public:
    explicit FakeSettingsStore(std::shared_ptr<Journal> journal = std::make_shared<Journal>())
        : journal_(std::move(journal)) {}

    std::map<std::string, QVariant, std::less<>> values;
    /// Every key written ("-key" for a removal), in order.
    std::vector<std::string> writes;
    int syncs = 0;

    /// Journals "settings.read <key>".
    std::optional<QVariant> value(std::string_view key) const override {
        journal_->add("settings.read " + std::string(key));
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QVariant>(it->second);
    }
    void setValue(std::string_view key, const QVariant &value) override {
        values[std::string(key)] = value;
        writes.emplace_back(key);
    }
    void remove(std::string_view key) override {
        if (const auto it = values.find(key); it != values.end()) {
            values.erase(it);
        }
        writes.push_back("-" + std::string(key));
    }
    /// Journals "settings.save": every batch of writes ends with one.
    void sync() override {
        ++syncs;
        journal_->add("settings.save");
    }

    /// How many full saves ran: each writes "batteryFloor" first.
    long saves() const { return std::count(writes.begin(), writes.end(), "batteryFloor"); }
    void clearRecord() {
        writes.clear();
        syncs = 0;
    }

private:
    std::shared_ptr<Journal> journal_;
};

} // namespace pelimor::testing
