#include "PelimorApp/DescriptorWatch.h"

#include <QSocketNotifier>

namespace pelimor {

DescriptorWatch::DescriptorWatch(int fd, std::function<bool()> process) : process_(std::move(process)) {
    // With no notifier, active() answers false.
    if (fd < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is the connection's context, so the handler goes with it; a false answer
    // disables it for good.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        if (!process_()) {
            notifier_->setEnabled(false);
        }
    });
}

DescriptorWatch::~DescriptorWatch() = default;

bool DescriptorWatch::active() const {
    return notifier_ && notifier_->isEnabled();
}

} // namespace pelimor
