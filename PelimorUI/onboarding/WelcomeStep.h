#pragma once
// One numbered step card of the welcome screen: a marker (the number, or a check mark once the step
// is done), the title with its detail below, and the step's one action at the trailing edge.

#include "PelimorUI/kit/Card.h"

class QHBoxLayout;

namespace pelimor {

class ThemedText;

class WelcomeStep : public Card {
    Q_OBJECT

public:
    /// `action` (may be null) is placed at the trailing edge and owned by the card.
    WelcomeStep(int number, const QString &title, QWidget *action, QWidget *parent = nullptr);

    void setNumber(int number);
    void setDone(bool done);
    void setDetail(const QString &detail);
    /// Replaces the action; null leaves the place empty.
    void setAction(QWidget *action);

    int number() const;
    bool isDone() const;
    QString title() const;
    QString detail() const;
    QWidget *action() const { return action_; }

    static constexpr qreal radius = 12;
    static constexpr int padding = 14;
    static constexpr int spacing = 14;
    static constexpr int markerSize = 28;

private:
    class Marker;

    Marker *marker_;
    ThemedText *title_;
    ThemedText *detail_;
    QHBoxLayout *row_;
    QWidget *action_ = nullptr;
};

} // namespace pelimor
