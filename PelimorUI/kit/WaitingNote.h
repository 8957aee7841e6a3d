#pragma once
// An agent waits for the user's answer: what it asked, where to answer, how much longer the computer
// stays awake for it, and the two answers the user can give here ("Wait 1 more hour", "Stop
// waiting"), which become the controller's per-session overrides followed by a pass.
//
// While the session has a deadline the wait line refreshes itself every 15 s; the note is rebuilt
// whenever the controller publishes new rows, a new decision, a change of Manual mode or of the
// settings, and after each answer.

#include "PelimorCore/AgentOverview.h"
#include "PelimorCore/util/Date.h"
#include "PelimorUI/kit/Note.h"

#include <QTimer>

namespace pelimor {

class WaitingNote : public Note {
    Q_OBJECT
public:
    WaitingNote(AppModel &model, AgentOverviewRow row, QWidget *parent = nullptr);

    /// How much longer the computer stays awake for the waiting agent, or that it no longer does.
    static QString waitLine(Date deadline, Date now);

    /// The question line as rich text: the agent's name in semibold, then its question (or that it
    /// waits) and where to answer it.
    QString questionLine() const;

    /// Takes the time again and redraws the wait line and the answers; the 15-s schedule calls it.
    void refresh();

    /// The answers' actions; nothing for a row without a session key.
    void waitOneMoreHour();
    void stopWaiting();

private:
    void rebuild();
    QWidget *buttons(bool waiting, QWidget *parent);

    AppModel &model_;
    AgentOverviewRow row_;
    QWidget *body_ = nullptr;
    QWidget *timed_ = nullptr;
    QTimer tick_;
};

} // namespace pelimor
