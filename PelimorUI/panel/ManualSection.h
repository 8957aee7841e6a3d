#pragma once
// Manual mode's row and its controls.

#include <QWidget>

namespace pelimor {

class AppModel;

class ManualSection : public QWidget {
public:
    ManualSection(AppModel &model, QWidget *parent = nullptr);
};

} // namespace pelimor
