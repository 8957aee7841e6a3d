#pragma once
// What happened while the lid was closed; its dismiss clears the summary.

#include <QWidget>

namespace pelimor {

class AppModel;

class LidSummaryCard : public QWidget {
public:
    LidSummaryCard(AppModel &model, QWidget *parent = nullptr);
};

} // namespace pelimor
