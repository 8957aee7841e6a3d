#pragma once
// The welcome screen; `close` leaves it.

#include <functional>
#include <QWidget>

namespace pelimor {

class AppModel;

class OnboardingView : public QWidget {
public:
    OnboardingView(AppModel &model, std::function<void()> close, QWidget *parent = nullptr);
};

} // namespace pelimor
