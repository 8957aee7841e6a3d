#pragma once
// Lid-closed mode's choice; `large` is the Home tab's form.

#include <QWidget>

namespace pelimor {

class AppModel;

class LidOption : public QWidget {
public:
    LidOption(AppModel &model, bool large, QWidget *parent = nullptr);
};

} // namespace pelimor
