#pragma once
// Lets widgets finish what they posted to themselves: layouts laid out, widgets let go of deleted,
// and whatever that in turn posted, a few rounds deep.

#include <QCoreApplication>
#include <QEvent>

namespace pelimor::testing {

inline void settleWidgets() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace pelimor::testing
