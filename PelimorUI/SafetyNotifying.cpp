/*
 * Answers permission questions at once with fixed values and writes safety stops to the system
 * log.
 */
#include "PelimorUI/SafetyNotifying.h"

#include "platform/log/SystemLog.h"

namespace pelimor {

void LogNotifier::permission(std::function<void(AlertPermission)> completion) {
    // The completion runs on the caller's thread before the call returns; an empty one is skipped.
    if (completion) {
        completion(AlertPermission::notAsked);
    }
}

void LogNotifier::requestPermission(std::function<void(bool)> completion) {
    if (completion) {
        completion(false);
    }
}

void LogNotifier::postSafetyStop(const std::string &message) {
    platform::systemLog("Pelimor safety stop: " + message);
}

} // namespace pelimor
