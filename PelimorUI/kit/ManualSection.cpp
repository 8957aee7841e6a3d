/*
 * Runs Manual mode's row: a ModeRow whose switch starts or stops the model's manual period and
 * whose panel, built by buildPanel, holds a Status readout, the Presets row and a third slot.
 * Model signals funnel into refresh, which refreshes row, status and presets and lets
 * showThirdPart swap the slot between nothing, "+ 30 min" and a ClockEditor with its MessageLine.
 * When a clock end moves while the editor is up, confirmChange shows a confirmation that a queued
 * callback fades after confirmationSeconds, guarded by a counter and a shared liveness flag.
 * Static helpers turn the model's state into texts, a progress share and day choices.
 */
#include "PelimorUI/kit/ManualSection.h"

#include "PelimorApp/AppModel.h"
#include "PelimorCore/ManualLimit.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/ModeRow.h"
#include "PelimorUI/kit/Motion.h"
#include "PelimorUI/kit/PanelTime.h"
#include "PelimorUI/kit/SegmentedControl.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace pelimor {

// Presets makes one segment per entry in this order, so the array's order is the row's order;
// seconds 0 starts a period with no limit and clockChoice switches to a clock end.
const std::array<ManualSection::Choice, 6> ManualSection::choices = {{
    {"∞", 0, "No limit"},
    {"30 min", 1800, "30 min"},
    {"1 h", 3600, "1 h"},
    {"2 h", 7200, "2 h"},
    {"8 h", 28800, "8 h"},
    {"clock", clockChoice, "Until a time"},
}};

namespace {

// The platform's time field, coloured from the palette of the scheme it is drawn in.
class ThemedTimeEdit : public QTimeEdit {
public:
    using QTimeEdit::QTimeEdit;

protected:
    void paintEvent(QPaintEvent *event) override {
        // Rebuilt on each paint so the field follows whichever scheme it is drawn in at that
        // moment.
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Theme::surface.in(this));
        colours.setColor(QPalette::Window, Theme::surface.in(this));
        colours.setColor(QPalette::Button, Theme::surface.in(this));
        colours.setColor(QPalette::Text, Theme::ink.in(this));
        colours.setColor(QPalette::WindowText, Theme::ink.in(this));
        colours.setColor(QPalette::ButtonText, Theme::ink.in(this));
        colours.setColor(QPalette::Highlight, Theme::pomelix.in(this));
        colours.setColor(QPalette::HighlightedText, Theme::onAccent.in(this));
        colours.setColor(QPalette::Mid, Theme::cardBorder.in(this));
        // setPalette runs only when a colour actually differs, so an unchanged scheme leaves the
        // palette alone.
        if (colours != palette()) {
            setPalette(colours);
        }
        QTimeEdit::paintEvent(event);
    }
};

QFont fontOf(qreal size, QFont::Weight weight = QFont::Normal) {
    return Fonts::system(size, weight);
}

} // namespace

// The status: how long the computer stays awake, in one of three forms, with the elapsed share as
// a bar under it. It ticks while a timed form is shown: every second for the countdown, every 30 s
// for a clock end.
class ManualSection::Status : public QWidget {
public:
    enum class Form { clock, unlimited, countdown };

    Status(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        refresh();
    }

    Form form() const {
        // A clock flag without an end falls through to the unlimited and countdown checks below.
        if (model_.manualIsClock() && model_.manualUntil()) {
            return Form::clock;
        }
        if (ManualLimit::isUnlimited(model_.manualUntil())) {
            return Form::unlimited;
        }
        return Form::countdown;
    }

    void refresh() {
        const Form current = form();
        // The timer is replaced only on the first refresh or when the form changes, so repeated
        // refreshes within one form keep the running cadence; the unlimited form gets no timer
        // because nothing in it changes with time.
        if (!started_ || current != form_) {
            started_ = true;
            form_ = current;
            timer_.reset();
            if (form_ != Form::unlimited) {
                // The callback holds a QPointer, so a tick that arrives after the widget is
                // deleted does nothing.
                QPointer<Status> weak(this);
                // Every 30 s for a clock end, which shows only minutes, and every second for the
                // H:MM:SS countdown.
                timer_ = model_.queue().repeating(form_ == Form::clock ? 30 : 1, 0, [weak] {
                    if (weak) {
                        weak->tick();
                    }
                });
            }
            // The form decides the big font's size and whether the bar is drawn, so the height
            // hint changes with it.
            updateGeometry();
        }
        // Ticks at once so the texts match the new state without waiting for the timer's first
        // firing.
        tick();
    }

    void tick() {
        // The time is taken once per tick, so the big text, the detail and the bar of one paint
        // all read the same instant.
        now_ = model_.viewNow();
        // "∞" reads as words.
        setAccessibleName((form_ == Form::unlimited ? QStringLiteral("No limit") : big()) +
                          QStringLiteral(" ") + detail());
        update();
    }

    QString big() const {
        switch (form_) {
        case Form::clock:
            return QStringLiteral("Until ") + PanelTime::shortTime(model_, *model_.manualUntil());
        case Form::unlimited:
            return QStringLiteral("∞");
        case Form::countdown:
            return ManualSection::remaining(model_, now_);
        }
        return {};
    }

    QString detail() const {
        switch (form_) {
        case Form::clock:
            return ManualSection::clockDetail(model_, now_, *model_.manualUntil());
        case Form::unlimited:
            return QStringLiteral("until you turn it off");
        case Form::countdown:
            // A countdown without an end shows no detail at all.
            return model_.manualUntil()
                       ? QStringLiteral("until ") + PanelTime::shortTime(model_, *model_.manualUntil())
                       : QString();
        }
        return {};
    }

    QFont bigFont(qreal scale = 1) const {
        // Sizes 24 for a clock end, 34 for "∞" and 26 for the countdown, all DemiBold.
        const qreal size = form_ == Form::clock ? 24 : form_ == Form::unlimited ? 34 : 26;
        return fontOf(size * scale, QFont::DemiBold);
    }

    // Rounded up to whole pixels so the fixed height covers the whole font line.
    int lineHeight() const { return static_cast<int>(std::ceil(QFontMetricsF(bigFont()).height())); }

    QSize sizeHint() const override {
        // Bar space is a 10 px gap plus the 3 px track, and none for unlimited; a font height of
        // 31.2 gives 32 + 13 = 45.
        const int bar = form_ == Form::unlimited ? 0 : 10 + 3;
        return {200, lineHeight() + bar};
    }
    // Only the width may shrink, to 100; the height stays as sizeHint gives it.
    QSize minimumSizeHint() const override { return {100, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = this->width();
        const QFontMetricsF bigMetrics(bigFont());
        // Both texts share the big font's baseline, so the small detail sits on the big text's
        // line.
        const qreal baseline = bigMetrics.ascent();

        const QFont small = fontOf(11);
        const QString detailText = detail();
        const qreal detailWidth = QFontMetricsF(small).horizontalAdvance(detailText);
        p.setFont(small);
        p.setPen(Theme::secondary.in(this));
        // The detail is drawn first and measured, because its width decides how much room the big
        // text has.
        p.drawText(QPointF(width - detailWidth, baseline), detailText);

        // The big text keeps at least 8 to the detail; a clock end shrinks to 80 % before it is cut.
        const QString bigText = big();
        // With a width of 300 and a 120 px detail, the big text has 172.
        const qreal room = width - detailWidth - 8;
        QFont font = bigFont();
        qreal bigWidth = Fonts::tabularWidth(font, bigText);
        if (form_ == Form::clock && bigWidth > room) {
            // A 200 px clock text in 172 scales to 0.86; a 250 px one would need 0.688 and stops
            // at 0.8, leaving the clip below to cut the rest.
            const qreal scale = std::max<qreal>(0.8, room / bigWidth);
            font = bigFont(scale);
            bigWidth = Fonts::tabularWidth(font, bigText);
        }
        p.save();
        // The clip width never goes below 0, so a detail wider than the widget gives an empty clip
        // instead of a negative rectangle.
        p.setClipRect(QRectF(0, 0, std::max<qreal>(0, room), lineHeight()));
        p.setFont(font);
        p.setPen(Theme::ink.in(this));
        // "∞" is drawn plainly; the timed forms go through Fonts' tabular drawing, matching the
        // width measured with tabularWidth above.
        if (form_ == Form::unlimited) {
            p.drawText(QPointF(0, baseline), bigText);
        } else {
            Fonts::drawTabular(p, QPointF(0, baseline), bigText);
        }
        p.restore();

        if (form_ == Form::unlimited) {
            return;
        }
        // The track sits 10 px under the text line, 3 px tall; a radius of 1.5 gives fully round
        // ends.
        const QRectF track(0, lineHeight() + 10, width, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::softFill.in(this));
        p.drawRoundedRect(track, 1.5, 1.5);
        QRectF done = track;
        // At least 3 px so a period that just began still shows a dot; at a width of 200 and a
        // share of 0.25 the fill is 50.
        done.setWidth(std::max<qreal>(3, width * ManualSection::progress(model_, now_)));
        p.setBrush(Theme::pomelix.in(this));
        p.drawRoundedRect(done, 1.5, 1.5);
    }

private:
    AppModel &model_;
    bool started_ = false;
    Form form_ = Form::countdown;
    Date now_;
    std::unique_ptr<MainQueue::Timer> timer_;
};

// The six presets in one segmented row, each an equal share of the width.
class ManualSection::Presets : public SegmentTrack {
public:
    Presets(AppModel &model, QWidget *parent) : SegmentTrack(parent), model_(model) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        for (const Choice &choice : choices) {
            // The clock choice gets the clock symbol; "∞" is drawn at 16 and the other labels at
            // 12.
            Segment *segment =
                choice.seconds == clockChoice
                    ? Segment::symbol(QStringLiteral("clock"), 11, 5, this)
                    : new Segment(QString::fromUtf8(choice.label), choice.seconds == 0 ? 16 : 12, 0, 5, this);
            segment->setAccessibleName(QString::fromUtf8(choice.accessibleLabel));
            // An Ignored horizontal policy with stretch 1 makes the layout split the width evenly,
            // whatever each segment's own hint.
            QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            segment->setSizePolicy(policy);
            // Equal shares, except that a UI font wider than the panel was drawn for never cuts a
            // label: that segment keeps the width its label needs and the others share the rest.
            segment->setMinimumWidth(segment->neededWidth());
            row()->addWidget(segment, 1);
            // Copied into the handler so each segment keeps its own preset.
            const TimeInterval seconds = choice.seconds;
            QObject::connect(segment, &QAbstractButton::clicked, this, [this, seconds] {
                // The clock choice starts a clock end; every other choice starts a period of its
                // seconds, 0 meaning no limit.
                if (seconds == clockChoice) {
                    model_.startManualUntilClock();
                } else {
                    model_.startManual(seconds);
                }
            });
            // Each segment is kept with its seconds so refresh can recheck selection without
            // walking the array again.
            segments_.push_back({segment, seconds});
        }
        refresh();
    }

    void refresh() {
        for (const auto &[segment, seconds] : segments_) {
            // Selection is recomputed from the model, never kept from a click, so a period started
            // elsewhere also marks its preset.
            segment->setSelected(ManualSection::isSelected(model_, seconds));
        }
    }

private:
    AppModel &model_;
    std::vector<std::pair<Segment *, TimeInterval>> segments_;
};

// The line under the clock editor: the confirmation of a moved end, the typing hint while the time
// field has the focus, or nothing.
class ManualSection::MessageLine : public QWidget {
public:
    explicit MessageLine(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The animation drives opacity_, and every step repaints the line.
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
        QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            opacity_ = value.toReal();
            update();
        });
        QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] {
            // Only a finished fade-out clears the confirmation; a finished fade-in leaves it
            // shown.
            if (fade_.direction() == QAbstractAnimation::Backward) {
                confirmation_.clear();
                settle();
            }
        });
        // Hidden until it has text, so the empty line takes no room in the column.
        setVisible(false);
    }

    /// Shows `text` as the confirmation, fading in.
    void confirm(const QString &text) {
        confirmation_ = text;
        fade_.stop();
        if (!window()->isVisible()) {
            // Nothing on screen to fade: a picture of it shows the confirmation whole.
            opacity_ = 1;
            settle();
            return;
        }
        fade_.setDirection(QAbstractAnimation::Forward);
        fade_.setDuration(Motion::quickMs);
        fade_.setEasingCurve(Motion::easeOut());
        // A confirmation already on screen fades on from its current opacity, say 0.4 to 1; from
        // the hint or hidden state it starts at 0.
        opacity_ = isVisible() && !hint_ ? opacity_ : 0;
        fade_.setStartValue(opacity_);
        fade_.setEndValue(1.0);
        fade_.start();
        // Made visible before the first animation step, so the fade-in is seen from its start.
        settle();
    }

    /// Lets the confirmation fade out; the hint or nothing follows.
    void dismiss() {
        // With only the hint or nothing shown there is nothing to fade out.
        if (confirmation_.isEmpty()) {
            return;
        }
        fade_.stop();
        fade_.setDirection(QAbstractAnimation::Backward);
        fade_.setDuration(Motion::fadeOutMs);
        fade_.setEasingCurve(Motion::easeOut());
        // Run backward from opacity_ down to 0, so a confirmation cut off mid fade-in fades out
        // from where it stood.
        fade_.setStartValue(0.0);
        fade_.setEndValue(opacity_);
        fade_.start();
    }

    void setHint(bool hint) {
        hint_ = hint;
        settle();
    }

    QString text() const {
        // A confirmation takes the line even while the hint is wanted; the hint returns once the
        // confirmation is cleared.
        if (!confirmation_.isEmpty()) {
            return confirmation_;
        }
        return hint_ ? QStringLiteral("Type the time, or press ↑ ↓ · it applies straight away") : QString();
    }

    QSize sizeHint() const override {
        // One line of the 11 pt DemiBold font, rounded up to whole pixels.
        return {200, static_cast<int>(std::ceil(QFontMetricsF(fontOf(11, QFont::DemiBold)).height()))};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString shown = text();
        if (shown.isEmpty()) {
            return;
        }
        const bool confirming = !confirmation_.isEmpty();
        const QFont font = fontOf(11, confirming ? QFont::DemiBold : QFont::Normal);
        const QFontMetricsF metrics(font);
        const qreal textWidth = metrics.horizontalAdvance(shown);
        const qreal right = width();
        p.setFont(font);
        // The hint is drawn right-aligned in the secondary colour at full opacity, without a mark.
        if (!confirming) {
            p.setPen(Theme::secondary.in(this));
            p.drawText(QRectF(0, 0, right, height()), Qt::AlignRight | Qt::AlignVCenter, shown);
            return;
        }
        p.setOpacity(opacity_);
        p.setPen(Theme::pomelixDeep.in(this));
        p.drawText(QRectF(0, 0, right, height()), Qt::AlignRight | Qt::AlignVCenter, shown);
        QRectF mark(0, 0, 11, 11);
        // The 11 px mark is centred 5 px plus half its width left of where the text begins; with a
        // width of 300 and a 180 px text, its centre is at 109.5.
        mark.moveCenter(QPointF(right - textWidth - 5 - 5.5, height() / 2.0));
        SystemSymbol::paint(p, QStringLiteral("checkmark.circle.fill"), mark, Theme::pomelix.in(this));
    }

private:
    void settle() {
        // Visibility, the accessible name and the painted text all follow text(), so every change
        // of state passes through here.
        setVisible(!text().isEmpty());
        setAccessibleName(text());
        update();
    }

    QString confirmation_;
    bool hint_ = false;
    qreal opacity_ = 1;
    QVariantAnimation fade_;
};

// "Ends", the day control and the time field of a clock end.
class ManualSection::ClockEditor : public QWidget {
public:
    ClockEditor(AppModel &model, ManualSection *section, QWidget *parent)
        : QWidget(parent), model_(model), section_(section) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *ends =
            new ThemedText(QStringLiteral("Ends"), fontOf(12), Theme::body, ThemedText::Shape::line, this);
        // The row is laid out on the font's whole-pixel lines.
        ends->setLineBox(ThemedText::LineBox::font);
        row->addWidget(ends);
        row->addStretch(1);

        auto *days = new SegmentTrack(this);
        today_ = new Segment(QStringLiteral("Today"), 12, 10, 4, days);
        tomorrow_ = new Segment(QStringLiteral("Tomorrow"), 12, 10, 4, days);
        today_->setAccessibleName(QStringLiteral("Ends today"));
        tomorrow_->setAccessibleName(QStringLiteral("Ends tomorrow"));
        days->row()->addWidget(today_);
        days->row()->addWidget(tomorrow_);
        row->addWidget(days);
        QObject::connect(today_, &QAbstractButton::clicked, this, [this] { pickDay(false); });
        QObject::connect(tomorrow_, &QAbstractButton::clicked, this, [this] { pickDay(true); });

        time_ = new ThemedTimeEdit(this);
        // The field writes times as the section's "Until …" line does.
        time_->setDisplayFormat(PanelTime::editFormat());
        time_->setAccessibleName(QStringLiteral("Awake until"));
        time_->setFont(fontOf(12));
        time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The filter passes the field's focus changes to the section, which turns the typing hint
        // on and off.
        time_->installEventFilter(this);
        row->addWidget(time_);
        // Each change of the field, typed or stepped, sets the end at once; refresh silences this
        // signal while it writes the model's value back.
        QObject::connect(time_, &QTimeEdit::timeChanged, this, [this](QTime picked) { pickTime(picked); });
        refresh();
    }

    void refresh() {
        // The day segments follow where the model's end falls, not the last segment clicked.
        const bool tomorrow = ManualSection::endIsTomorrow(model_);
        today_->setSelected(!tomorrow);
        tomorrow_->setSelected(tomorrow);
        const bool possible = ManualSection::todayPossible(model_);
        // Today is disabled once the end's time of day has already passed today, with a tooltip
        // saying so.
        today_->setEnabled(possible);
        today_->setToolTip(possible ? QString() : QStringLiteral("That time today has already passed"));
        const DateComponents shown =
            model_.calendar().components(model_.manualUntil().value_or(model_.viewNow()));
        // Blocked so writing the model's time into the field does not fire timeChanged and feed a
        // new end back to the model.
        const QSignalBlocker quiet(time_);
        time_->setTime(QTime(shown.hour, shown.minute));
    }

    QTimeEdit *timeField() const { return time_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == time_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            section_->setEditingTime(event->type() == QEvent::FocusIn);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void pickDay(bool tomorrow) {
        // Without an end there is no time to move to another day, so the click does nothing.
        if (const std::optional<Date> end = model_.manualUntil()) {
            model_.setManualEnd(*end, tomorrow);
        }
    }

    void pickTime(QTime picked) {
        // Only the hour and minute count; any day of the calendar carries them.
        const Calendar calendar = model_.calendar();
        // The picked hour and minute go onto today's date with seconds zeroed: picking 23:15 gives
        // today at 23:15:00, and setManualEnd decides the day from the flag.
        DateComponents at = calendar.components(model_.viewNow());
        at.hour = picked.hour();
        at.minute = picked.minute();
        at.second = 0;
        // If the calendar cannot form that date, the current time is used instead.
        const Date clockTime = calendar.date(at).value_or(model_.viewNow());
        // The current day choice is kept, so changing the time never flips between today and
        // tomorrow.
        model_.setManualEnd(clockTime, ManualSection::endIsTomorrow(model_));
    }

    AppModel &model_;
    ManualSection *section_;
    Segment *today_;
    Segment *tomorrow_;
    QTimeEdit *time_;
};

ManualSection::ManualSection(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row takes a reader of whether Manual is on, a switch handler and a builder for the panel
    // it opens.
    row_ = new ModeRow(
        QStringLiteral("Manual"), QStringLiteral("Stay awake for a set time"),
        [this] { return model_.manualOn(); },
        [this](bool on) {
            if (on) {
                // Switching on starts the model's default duration.
                model_.startManual(model_.manualDefault());
            } else {
                model_.stopManual(false);
            }
        },
        [this](QWidget *panel, QVBoxLayout *) { buildPanel(panel); }, this);
    column->addWidget(row_);

    connect(&model_, &AppModel::manualUntilChanged, this, [this] {
        // A moved end is confirmed while the editor is up; the value it opened with is not.
        if (editor_ && model_.manualUntil() && model_.manualIsClock()) {
            confirmChange(*model_.manualUntil());
        }
        refresh();
    });
    // A new start or a changed clock flag alters the form, the selected preset and the third part,
    // so both refresh too.
    connect(&model_, &AppModel::manualStartedAtChanged, this, &ManualSection::refresh);
    connect(&model_, &AppModel::manualIsClockChanged, this, &ManualSection::refresh);
    connect(&model_, &AppModel::evaluated, this, [this] {
        // Only for a staged clock; the live views tick on their own.
        if (status_ && model_.previewClock()) {
            status_->tick();
        }
    });
}

// The flag is cleared first, so a queued confirmation callback that still holds it finds it false
// and returns.
ManualSection::~ManualSection() {
    *alive_ = false;
    // The row goes while this is still whole: its panel's farewell clears the pointers here.
    delete row_;
}

void ManualSection::buildPanel(QWidget *panel) {
    // The cast expects the panel's layout to be a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(panel->layout());
    status_ = new Status(model_, panel);
    presets_ = new Presets(model_, panel);
    third_ = new QWidget(panel);
    auto *thirdColumn = new QVBoxLayout(third_);
    thirdColumn->setContentsMargins(0, 0, 0, 0);
    thirdColumn->setSpacing(10);
    // Empty until it holds a part: an empty shown widget would still take the column's spacing.
    third_->hide();
    column->addWidget(status_);
    column->addWidget(presets_);
    column->addWidget(third_);
    // Reset so showThirdPart builds a part for this fresh panel instead of matching a kind left
    // from an earlier one.
    thirdKind_ = Third::none;
    editor_ = nullptr;
    message_ = nullptr;
    // When the panel goes, every pointer into it is cleared so refreshes skip the missing parts,
    // and bumping confirmation_ turns any pending fade into a no-op.
    connect(panel, &QObject::destroyed, this, [this] {
        status_ = nullptr;
        presets_ = nullptr;
        third_ = nullptr;
        editor_ = nullptr;
        message_ = nullptr;
        thirdKind_ = Third::none;
        confirmedEnd_.reset();
        ++confirmation_;
    });
    showThirdPart();
}

void ManualSection::showThirdPart() {
    // With the panel closed there is no slot to fill.
    if (!third_) {
        return;
    }
    Third wanted = Third::none;
    // The editor shows only for a running clock end; any end ManualLimit does not count as
    // unlimited gets "+ 30 min"; anything else gets nothing.
    if (model_.manualIsClock() && model_.manualOn()) {
        wanted = Third::editor;
    } else if (!ManualLimit::isUnlimited(model_.manualUntil())) {
        wanted = Third::extend;
    }
    // The same kind keeps its widgets, so a focused time field stays, and only the editor is
    // brought up to date.
    if (wanted == thirdKind_) {
        if (editor_) {
            editor_->refresh();
        }
        return;
    }
    thirdKind_ = wanted;
    // Deleting the old part also removes it from the slot's layout.
    for (QWidget *old : third_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        delete old;
    }
    editor_ = nullptr;
    message_ = nullptr;
    // The confirmation belongs to the editor it was shown in.
    confirmedEnd_.reset();
    ++confirmation_;
    // The time field that had the focus is gone with the old part.
    editingTime_ = false;
    auto *column = static_cast<QVBoxLayout *>(third_->layout());
    switch (wanted) {
    case Third::none:
        third_->hide();
        return;
    case Third::extend: {
        auto *holder = new QWidget(third_);
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        auto *extend =
            new TextButton(QStringLiteral("+ 30 min"), fontOf(12, QFont::DemiBold), Theme::pomelix, holder);
        line->addItem(extend->layoutItem());
        line->addStretch(1);
        // Adds 1800 s, thirty minutes, to the running end.
        connect(extend, &QAbstractButton::clicked, this, [this] { model_.extendManual(1800); });
        column->addWidget(holder);
        break;
    }
    case Third::editor:
        editor_ = new ClockEditor(model_, this, third_);
        message_ = new MessageLine(third_);
        column->addWidget(editor_);
        column->addWidget(message_);
        break;
    }
    // Shown only once it holds a part.
    third_->show();
}

void ManualSection::refresh() {
    // The row is refreshed first; the panel's parts exist only while its panel is open.
    row_->refresh();
    if (status_) {
        status_->refresh();
    }
    if (presets_) {
        presets_->refresh();
    }
    showThirdPart();
}

void ManualSection::setEditingTime(bool editing) {
    editingTime_ = editing;
    if (message_) {
        message_->setHint(editing);
    }
}

void ManualSection::confirmChange(Date end) {
    confirmedEnd_ = end;
    // The callback acts only if no later confirmation, part change or panel teardown has bumped
    // the counter; two moves a second apart give counts 5 and 6, the first callback sees 6 and
    // returns, and the line stays a full 2.5 s after the last move.
    const std::uint64_t mine = ++confirmation_;
    if (message_) {
        const Date now = model_.viewNow();
        // The day word is judged against the clock the views show.
        const QString day =
            PanelTime::isTomorrow(model_, end, now) ? QStringLiteral("tomorrow") : QStringLiteral("today");
        message_->confirm(QStringLiteral("Set: awake until ") + PanelTime::shortTime(model_, end) +
                          QStringLiteral(" ") + day);
    }
    // The callback captures the raw section pointer, so it uses it only after the weak flag proves
    // the section is still alive.
    std::weak_ptr<bool> alive = alive_;
    model_.queue().after(confirmationSeconds, [this, alive, mine] {
        const auto live = alive.lock();
        if (!live || !*live || mine != confirmation_) {
            return;
        }
        // The confirmed end is cleared even when the line itself is already gone.
        confirmedEnd_.reset();
        if (message_) {
            message_->dismiss();
        }
    });
}

QString ManualSection::remaining(const AppModel &model, Date now) {
    if (!model.manualUntil()) {
        return QStringLiteral("0:00:00");
    }
    // Negative time is held at zero; 3725 s reads "1:02:05".
    long long seconds = static_cast<long long>(*model.manualUntil() - now);
    seconds = std::max(0LL, seconds);
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

QString ManualSection::clockDetail(const AppModel &model, Date now, Date end) {
    // Whole minutes, rounded toward zero: 119 s is 1 min, and 125 min reads "2 h 5 min left".
    const long long minutes = static_cast<long long>((end - now) / 60);
    QString left;
    if (minutes < 0) {
        left = QStringLiteral("0");
    } else if (minutes < 60) {
        left = QString::number(minutes);
    } else {
        left = QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60);
    }
    left += QStringLiteral(" min left");
    if (PanelTime::isTomorrow(model, end, now)) {
        left.prepend(QStringLiteral("tomorrow · "));
    }
    return left;
}

double ManualSection::progress(const AppModel &model, Date now) {
    if (!model.manualUntil() || !model.manualStartedAt()) {
        return 0;
    }
    const double total = *model.manualUntil() - *model.manualStartedAt();
    // The negated test also turns away a NaN total, not just zero or negative spans.
    if (!(total > 0)) {
        return 0;
    }
    // A start at 10:00, an end at 12:00 and now 10:30 give 0.25; times outside the span clamp to 0
    // or 1.
    return std::clamp((now - *model.manualStartedAt()) / total, 0.0, 1.0);
}

bool ManualSection::isSelected(const AppModel &model, TimeInterval seconds) {
    // The clock choice is selected by the clock flag alone; the others ask the model whether their
    // duration is the running preset.
    return seconds == clockChoice ? model.manualIsClock() : model.manual().isPreset(seconds);
}

bool ManualSection::endIsTomorrow(const AppModel &model) {
    return model.manualUntil() && PanelTime::isTomorrow(model, *model.manualUntil(), model.viewNow());
}

bool ManualSection::todayPossible(const AppModel &model) {
    if (!model.manualUntil()) {
        return true;
    }
    const Calendar calendar = model.calendar();
    const DateComponents end = calendar.components(*model.manualUntil());
    const Date now = model.viewNow();
    // The end's hour and minute are projected to their next occurrence after now; with an end at
    // 09:00 and now 14:00 that lands tomorrow, so today is not possible.
    const Date next = ManualLimit::nextOccurrence(end.hour, end.minute, now, calendar);
    return PanelTime::sameDay(model, next, now);
}

} // namespace pelimor
