#pragma once
// Manual mode's row and its controls: how long the computer stays awake, the presets, and either
// "+ 30 min" or the editor of a clock end with its today/tomorrow choice. Everything about Manual
// mode lives in the controller; the section keeps only the short confirmation after a clock end
// was moved and whether the time field has the keyboard focus.

#ifndef Q_MOC_RUN
#include "PelimorCore/util/Date.h"
#include <array>
#include <memory>
#include <optional>
#endif

#include <QWidget>

namespace pelimor {

class AppModel;
class ModeRow;

class ManualSection : public QWidget {
    Q_OBJECT
public:
    ManualSection(AppModel &model, QWidget *parent = nullptr);
    ~ManualSection() override;

    struct Choice {
        const char *label;
        /// 0: no time limit; −1: until a clock time.
        TimeInterval seconds;
        const char *accessibleLabel;
    };
    static constexpr TimeInterval clockChoice = -1;
    static const std::array<Choice, 6> choices;

    /// "H:MM:SS" left until the end; "0:00:00" without an end or once it has passed.
    static QString remaining(const AppModel &model, Date now);
    /// The minutes left until `end` ("45 min left", "2 h 5 min left"), after "tomorrow · " when the
    /// end falls on tomorrow.
    static QString clockDetail(const AppModel &model, Date now, Date end);
    /// The elapsed share of the running period, 0...1.
    static double progress(const AppModel &model, Date now);
    /// Whether the preset of `seconds` is the one running.
    static bool isSelected(const AppModel &model, TimeInterval seconds);
    /// The end is set and falls on the day after the clock the views show.
    static bool endIsTomorrow(const AppModel &model);
    /// The end's time of day still lies ahead today (true without an end).
    static bool todayPossible(const AppModel &model);

    /// The end the confirmation line shows; none while it is hidden.
    const std::optional<Date> &confirmedEnd() const { return confirmedEnd_; }
    bool editingTime() const { return editingTime_; }
    ModeRow *row() const { return row_; }

    /// How long the confirmation stays before it fades.
    static constexpr TimeInterval confirmationSeconds = 2.5;

private:
    class Status;
    class Presets;
    class ClockEditor;
    class MessageLine;

    void refresh();
    void buildPanel(QWidget *panel);
    void showThirdPart();
    void confirmChange(Date end);
    void setEditingTime(bool editing);

    AppModel &model_;
    ModeRow *row_;
    // The panel's parts, present while Manual mode is on.
    Status *status_ = nullptr;
    Presets *presets_ = nullptr;
    QWidget *third_ = nullptr;
    ClockEditor *editor_ = nullptr;
    MessageLine *message_ = nullptr;
    enum class Third { none, extend, editor };
    Third thirdKind_ = Third::none;

    std::optional<Date> confirmedEnd_;
    /// Counts confirmations: a fade scheduled for an older one does nothing.
    std::uint64_t confirmation_ = 0;
    bool editingTime_ = false;
    /// Delayed fades hold the section through this and do nothing once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pelimor
