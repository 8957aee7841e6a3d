#pragma once
// Lid-closed mode and the screen in front of the user: the "LID CLOSED" caption, the lid option's
// card (a switch once the helper runs, otherwise the way to set it up; `large` is the Home tab's
// form) and the card that keeps the screen on while the computer is kept awake.

#include "PelimorUI/kit/OptionCard.h"

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowRequests;

/// The caption over the lid option, at `size`.
class LidSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit LidSectionLabel(qreal size = 11, QWidget *parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;
    qreal size_;
};

class LidOption : public OptionCard {
    Q_OBJECT
public:
    /// "Set up" opens the Lid Closed tab through `windows`; without them it does nothing.
    LidOption(AppModel &model, WindowRequests *windows, bool large, QWidget *parent = nullptr);

    /// The subtitle for the controller's edition, helper and setting.
    static QString subtitle(const AppModel &model);
    static Look sizes(bool large);

private:
    enum class Control { none, toggle, setUp, details };
    void refresh();

    AppModel &model_;
    WindowRequests *windows_;
    Control control_ = Control::none;
    bool built_ = false;
};

class ScreenOption : public OptionCard {
    Q_OBJECT
public:
    explicit ScreenOption(AppModel &model, QWidget *parent = nullptr);

private:
    void refresh();
    AppModel &model_;
};

} // namespace pelimor
