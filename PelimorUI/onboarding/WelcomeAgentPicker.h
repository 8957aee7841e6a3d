#pragma once
// The app-store edition's agent tiles on the welcome screen: one tile per agent not yet connected,
// four to a row. There each agent is connected on its own, after the user grants access to its
// settings folder; a connected agent's tile goes, and with the last tile the grid. A tile whose agent
// is being connected says so until the controller hands back the outcome.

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
    /// Marks the tiles of the agents whose hooks are being written.
    void showWork();

    AppModel &model_;
    QGridLayout *grid_;
};

} // namespace pelimor
