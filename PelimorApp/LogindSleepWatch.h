#pragma once
// System sleep and wake as logind announces them, watched on the main thread's Qt event loop.

#include "PelimorApp/MainQueue.h"
#include "PelimorApp/Observation.h"

#include <memory>

namespace pelimor {

/// Watches logind's sleep notices on the system bus; the handlers run through `queue` on the main
/// thread, and the system sleeps only after the will-sleep handler returned. Makes none without a
/// system bus. Needs the Qt application object.
SleepObserving logindSleepObserving(std::shared_ptr<MainQueue> queue);

} // namespace pelimor
