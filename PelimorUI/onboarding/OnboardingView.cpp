#include "PelimorUI/onboarding/OnboardingView.h"

namespace pelimor {

OnboardingView::OnboardingView(AppModel &, std::function<void()>, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
