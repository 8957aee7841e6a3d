#pragma once
// Offers to connect the agents that can be connected while none is: one button for every agent found
// in the direct edition, a button per agent in the app-store edition, where each connection first
// asks for the agent's settings folder. While the controller writes an agent's hooks its button reads
// "Connecting…" and takes no second click.

#include <QWidget>

namespace pelimor {

class AppModel;
class StepButton;

class ConnectCard : public QWidget {
    Q_OBJECT
public:
    explicit ConnectCard(AppModel &model, QWidget *parent = nullptr);

    /// The direct edition's button: "Connect", or "Connect all " and the count from two agents on.
    static QString connectLabel(std::size_t connectable);

    /// The direct edition's button; null in the app-store edition.
    StepButton *connectButton() const { return connectAll_; }

private:
    void rebuild();

    AppModel &model_;
    QWidget *content_ = nullptr;
    StepButton *connectAll_ = nullptr;
};

} // namespace pelimor
