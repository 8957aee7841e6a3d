#pragma once
// The panel's header line; `card` is the Home tab's card form.

#include <QWidget>

namespace pelimor {

class AppModel;

class MenuHeader : public QWidget {
public:
    MenuHeader(AppModel &model, bool card, QWidget *parent = nullptr);
};

} // namespace pelimor
