/*
 * Builds the body of an amber note for one waiting agent: a semibold rich-text question line, then
 * a line on Manual mode or on the remaining wait, then a row of answer buttons. rebuild throws the
 * whole body away and makes a new one. It runs on construction, on four model signals, on each 15
 * s tick, and after each answer. The answers write the session's overrides in the model and call
 * evaluate before rebuilding, so the new body reflects the pass they caused. The timer runs only
 * while a waiting deadline is shown.
 */
#include "PelimorUI/kit/WaitingNote.h"

#include "PelimorApp/AppModel.h"
#include "PelimorCore/ManualLimit.h"
#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/DateText.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

namespace {

constexpr int refreshMs = 15'000;
// Added to viewNow, so in the same units as a Date difference; 3600 is one hour in seconds.
constexpr TimeInterval oneMoreHour = 3600;

QString shortTime(Date date) {
    // Formatted in the time locale and the current calendar's time zone.
    const auto formatter = DateTextFormatter::shortTime(timeLocaleID(), Calendar::current().timeZoneID());
    return QString::fromStdString(formatter.string(date));
}

} // namespace

WaitingNote::WaitingNote(AppModel &model, AgentOverviewRow row, QWidget *parent)
    : Note(Tone::amber, parent), model_(model), row_(std::move(row)) {
    tick_.setInterval(refreshMs);
    connect(&tick_, &QTimer::timeout, this, &WaitingNote::refresh);
    // Only real changes rebuild the note: a rebuild on every pass would replace a button under a
    // press that is still going on and lose the click.
    for (auto changed : {&AppModel::rowsChanged, &AppModel::decisionChanged, &AppModel::manualUntilChanged,
                         &AppModel::settingsChanged}) {
        connect(&model_, changed, this, &WaitingNote::rebuild);
    }
    rebuild();
}

QString WaitingNote::waitLine(Date deadline, Date now) {
    const TimeInterval remaining = deadline - now;
    // The negated comparison sends zero, a past deadline, and any remaining that fails the
    // comparison to the stopped sentence.
    if (!(remaining > 0)) {
        return "Pelimor has stopped waiting, so the computer can sleep now. Wait 1 more hour keeps it awake.";
    }
    // Rounded up with ceil, so the line never shows fewer minutes than remain.
    const auto minutes = static_cast<long long>(std::ceil(remaining / 60));
    return "Staying awake for " + QString::number(minutes) + " more min while you decide.";
}

QString WaitingNote::questionLine() const {
    // Only the span markup goes in unescaped. The name, the question and the host app are each
    // escaped, so text from the agent cannot add markup to the rich-text label.
    QString line =
        "<span style=\"font-weight:600\">" + fromCore(displayName(row_.agent)).toHtmlEscaped() + "</span>";
    if (const auto question = model_.question(row_)) {
        line += (" asks: \u201C" + QString::fromStdString(*question) + "\u201D").toHtmlEscaped();
    } else {
        line += QString(" is waiting for your answer.").toHtmlEscaped();
    }
    if (row_.hostApp) {
        line += (" Answer it in " + QString::fromStdString(*row_.hostApp) + ".").toHtmlEscaped();
    }
    return line;
}

void WaitingNote::refresh() {
    rebuild();
}

void WaitingNote::rebuild() {
    // Stopped on every rebuild, and restarted only in the branch that shows a deadline, so a note
    // without one never ticks.
    tick_.stop();
    if (body_ != nullptr) {
        // Hidden at once, deleted later: a button of the old content may be the one being clicked.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *question =
        new ThemedText(QString(), Fonts::system(12), Theme::body, ThemedText::Shape::wrap, body_);
    question->setTextFormat(Qt::RichText);
    question->setText(questionLine());
    column->addWidget(question);

    const auto &manualUntil = model_.manualUntil();
    // Manual mode only counts with an end time set, and then it replaces the deadline line. Both
    // buttons show, since the session itself may still be waiting.
    if (model_.manualOn() && manualUntil) {
        const QString sentence =
            ManualLimit::isUnlimited(manualUntil)
                ? QString("Manual already keeps the computer awake until you turn it off.")
                : "Manual already keeps the computer awake until " + shortTime(*manualUntil) + ".";
        column->addWidget(
            new ThemedText(sentence, Fonts::system(11), Theme::secondary, ThemedText::Shape::wrap, body_));
        column->addWidget(buttons(true, body_));
    } else if (const auto deadline = model_.waitingDeadline(row_)) {
        const Date now = model_.viewNow();
        column->addWidget(new ThemedText(waitLine(*deadline, now), Fonts::system(11), Theme::secondary,
                                         ThemedText::Shape::wrap, body_));
        // Stop waiting is offered only while the deadline is still ahead; once it has passed, only
        // Wait 1 more hour remains.
        column->addWidget(buttons(*deadline > now, body_));
        tick_.start();
    } else {
        // With neither Manual nor a deadline, both answers are offered.
        column->addWidget(buttons(true, body_));
    }
    addItem(body_);
}

QWidget *WaitingNote::buttons(bool waiting, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *wait = new PillButton("Wait 1 more hour", {.prominent = true}, row);
    connect(wait, &QAbstractButton::clicked, this, &WaitingNote::waitOneMoreHour);
    line->addWidget(wait, 0, Qt::AlignVCenter);
    if (waiting) {
        auto *stop = new PillButton("Stop waiting", {.prominent = false}, row);
        connect(stop, &QAbstractButton::clicked, this, &WaitingNote::stopWaiting);
        line->addWidget(stop, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    return row;
}

void WaitingNote::waitOneMoreHour() {
    if (!row_.sessionKey) {
        return;
    }
    const std::string &key = *row_.sessionKey;
    SessionOverrides &overrides = model_.overrides();
    // Cleared first so that an earlier Stop waiting for this session does not outweigh the new
    // deadline.
    overrides.ignored.erase(key);
    // Measured from the model's view time, not from the old deadline, so the new deadline is
    // always one hour from the press.
    overrides.waitUntil[key] = model_.viewNow() + oneMoreHour;
    model_.evaluate();
    rebuild();
}

void WaitingNote::stopWaiting() {
    if (!row_.sessionKey) {
        return;
    }
    model_.overrides().ignored.insert(*row_.sessionKey);
    model_.evaluate();
    rebuild();
}

} // namespace pelimor
