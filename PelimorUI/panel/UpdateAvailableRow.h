#pragma once
// A newer version waits to be installed: one card with the version and an "Update" button whose
// press runs the action the placing view gives.

#ifndef Q_MOC_RUN
#include "PelimorUI/kit/OptionCard.h"
#include <functional>
#endif

namespace pelimor {

class UpdateAvailableRow : public OptionCard {
    Q_OBJECT
public:
    UpdateAvailableRow(const QString &version, std::function<void()> install, QWidget *parent = nullptr);

    void setVersion(const QString &version);
    void setInstall(std::function<void()> install) { install_ = std::move(install); }

private:
    std::function<void()> install_;
};

} // namespace pelimor
