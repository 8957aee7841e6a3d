#pragma once
// The app-store edition's agent tiles on the welcome screen: one tile per agent not yet connected,
// four to a row. There each agent is connected on its own, after the user grants access to its
// settings folder; a connected agent's tile goes, and with the last tile the grid.

#include <QWidget>

class QGridLayout;

namespace pelimor {

class AppModel;

class WelcomeAgentPicker : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeAgentPicker(AppModel &model, QWidget *parent = nullptr);

    static constexpr int columns = 4;
    static constexpr int spacing = 8;

private:
    void refresh();

    AppModel &model_;
    QGridLayout *grid_;
};

} // namespace pelimor
