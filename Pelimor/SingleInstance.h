#pragma once
// One running copy per user session: the first copy owns the application's name on the session bus;
// a later launch asks that copy to reopen its window and ends. Without a session bus every launch
// runs on its own.

#include <QObject>

namespace pelimor {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "studio.marblequiver.pelimor.Application")

public:
    static constexpr const char *serviceName = "studio.marblequiver.pelimor";
    static constexpr const char *objectPath = "/studio/marblequiver/pelimor";

    enum class Outcome {
        first,      ///< this copy owns the name and answers reopen requests
        handedOver, ///< another copy runs and was asked to reopen; this one should end
        alone,      ///< no session bus: nothing to hand over to
    };

    Outcome claim();

public slots:
    /// Called over the bus by a later launch.
    Q_SCRIPTABLE void Reopen();

signals:
    void reopenRequested();
};

} // namespace pelimor
