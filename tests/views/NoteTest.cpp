// The notes: the plain card, the error and other-applications notes that follow the controller, the
// stalled sentence, and the waiting note with its wait line and its answers.

#include "PelimorUI/kit/Note.h"

#include "PelimorUI/kit/FinishSetupNote.h"
#include "PelimorUI/kit/StalledNote.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/kit/WaitingNote.h"
#include "tests/views/AgentPanelSupport.h"

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/DateText.h"

#include <QFontMetricsF>
#include <QPointer>

#include <limits>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// The question is long on purpose. The wrap test expects its line to take at least three lines of
// text at the panel's width, and the waiting-note tests match it whole, inside curly quotes,
// within the question line.
const std::string question =
    "Should I run the database migration on the staging server now, or wait until the "
    "backup that started at noon has finished copying every table?";

// A controller whose Claude Code session "w1" waits for the user's answer to `question`.
struct Waiting {
    // Declared first, so the harness exists before the model pointer and the row copied out of it.
    AppHarness h;
    AppModel *model = nullptr;
    // This is a copy taken once in the constructor. Later changes in the model do not reach it, so
    // tests re-stage the model's state rather than this row.
    AgentOverviewRow row;
    // The wall time just before the hook arrives. The deadline checks count the 1800-second wait
    // from here.
    Date asked;

    // Agent mode must be on in the settings before `start`, so the model begins with it on.
    // `asked` is read after `start` but before the hook, so it is the moment the question came in.
    Waiting() {
        h.settings().setBool("agentOn", true);
        model = &h.start();
        asked = h.now();
        // The question is pasted into the JSON body without escaping. This works only because it
        // holds no double quote or backslash.
        deliver(h, AgentKind::claude,
                hookBody("Notification", "w1", "/src/shop", R"("message":")" + question + '"'));
        // The delivery must have produced at least one row. The host application is set on the
        // copy only, and that copy is what the note reads for "Answer it in Ghostty".
        row = model->rows().front();
        row.hostApp = "Ghostty";
    }
};

// Settles first, so wrapping and layout are done before visibility and size are read. It matches
// text anywhere in the label, not only at its start, and returns the first visible match or
// nullptr.
ThemedText *labelShowing(QWidget *root, const QString &start) {
    settle();
    for (ThemedText *label : root->findChildren<ThemedText *>()) {
        if (label->isVisibleTo(root) && label->text().contains(start)) {
            return label;
        }
    }
    return nullptr;
}

} // namespace

// Each tone maps to its own theme pair. The picture then stacks the three tones, with the first
// one long enough to wrap.
TEST(Note, ToneColoursAndThePlainNote) {
    EXPECT_EQ(Note::colors(Note::Tone::neutral), Theme::noteNeutral);
    EXPECT_EQ(Note::colors(Note::Tone::amber), Theme::noteAmber);
    EXPECT_EQ(Note::colors(Note::Tone::red), Theme::noteRed);

    // Zero margins and 12 px spacing keep the notes flush and evenly apart in the rendered sheet.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new Note(Note::Tone::neutral,
                               "A neutral note that says something at some length, so that "
                               "it has to wrap onto a second line."));
    layout->addWidget(new Note(Note::Tone::amber, "Another copy of Pelimor is on this computer. Use one at a "
                                                  "time: quit the other one and delete it."));
    layout->addWidget(new Note(Note::Tone::red, "A red note."));
    renderLightAndDark(column, "note-tones", false);
}

// The stall limit and the grace period are in seconds, and both are shown as whole minutes cut
// toward zero.
TEST(StalledNote, MinutesAreCutTowardZero) {
    struct Case {
        double stallAfter;
        double grace;
        const char *minutes;
    };
    // 900 / 60 gives exactly 15. 630 / 60 = 10.5 is shown as 10. 59 / 60 is below one and is shown
    // as 0.
    const Case cases[] = {
        {
            900,
            600,
            "for 15 minutes",
        },
        {
            900,
            630,
            "up to 10 more",
        },
        {
            959,
            59,
            "up to 0 more",
        },
    };
    // Only the minutes phrase is matched in each case. The one full sentence is checked below.
    for (const auto &c : cases) {
        const QString text = StalledNote::text(AgentKind::codex, c.stallAfter, c.grace);
        EXPECT_TRUE(text.contains(c.minutes)) << text.toStdString();
    }
    EXPECT_EQ(
        StalledNote::text(AgentKind::codex, 900, 600),
        "Codex hasn't reported anything for 15 minutes, so Pelimor treats it as stalled. It keeps the "
        "computer awake for up to 10 more minutes, then lets it sleep. If Codex picks up again, so does "
        "Pelimor.");
    // Values the settings never offer still give a sentence.
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity and NaN reach the minute arithmetic unconverted. The only promise is a non-empty
    // sentence.
    EXPECT_FALSE(StalledNote::text(AgentKind::codex, inf, std::nan("")).isEmpty());
    // Values far beyond any whole number of minutes, and a negative grace, must still yield text.
    EXPECT_FALSE(StalledNote::text(AgentKind::codex, 1e300, -1e300).isEmpty());
    // Gemini here, rather than Codex, shows that the agent's name changes in the picture.
    renderLightAndDark(new StalledNote(AgentKind::gemini, 900, 600), "note-stalled", false);
}

TEST(ErrorNote, FollowsTheControllersErrorAndDismissesIt) {
    AppHarness h;
    AppModel &model = h.start();
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    // Parented to a panel that is never shown, so `isVisibleTo(&panel)` reports only the note's
    // own hidden state.
    auto *note = new ErrorNote(model, &panel);
    layout->addWidget(note);
    EXPECT_FALSE(note->isVisibleTo(&panel)) << "takes no space without an error";

    const std::string message =
        "Could not write ~/.claude/settings.json: Permission denied. Pelimor keeps the "
        "file as it was; fix its permissions and connect Claude Code again.";
    // No call to the note follows. It picks up the model's error by itself and shows only the
    // message text.
    model.setError(AppModel::AppError{AppModel::AppError::Source::forAgent(AgentKind::claude), message});
    EXPECT_TRUE(note->isVisibleTo(&panel));
    EXPECT_EQ(shownTexts(note), QStringList{QString::fromStdString(message)});
    QAbstractButton *dismiss = buttonNamed(note, "Dismiss");
    ASSERT_NE(dismiss, nullptr);
    // The tooltip carries the same word as the button's name, for pointer users.
    EXPECT_EQ(dismiss->toolTip(), "Dismiss");

    // The long message wraps, and the dismiss button stays at the top right.
    auto sheet = renderLightAndDark(new ErrorNote(model), "note-error", false);
    ThemedText *text = labelShowing(sheet.get(), "Could not write");
    ASSERT_NE(text, nullptr);
    // More than two font lines tall, so the message wrapped rather than being cut.
    EXPECT_GT(text->height(), 2 * QFontMetricsF(text->font()).height());
    QAbstractButton *drawnDismiss = buttonNamed(sheet.get(), "Dismiss");
    ASSERT_NE(drawnDismiss, nullptr);
    const QPoint buttonAt = drawnDismiss->mapTo(sheet.get(), QPoint(0, 0));
    const QPoint textAt = text->mapTo(sheet.get(), QPoint(0, 0));
    // Within 6 px: the button's top is no lower than the text's first line, and its left edge lies
    // past the text's right edge.
    EXPECT_LT(buttonAt.y(), textAt.y() + 6);
    EXPECT_GT(buttonAt.x(), textAt.x() + text->width() - 6);

    // Pressing the panel's note clears the model's error, and the note hides again.
    dismiss->click();
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(note->isVisibleTo(&panel));
}

TEST(OtherKeepAwakeNote, NamesTheApplicationsAsAList) {
    // The expected lists use English joining with "and", and a comma before it for three names, so
    // the locale is set to en_US first.
    const DefaultLocale english("en_US");
    EXPECT_EQ(OtherKeepAwakeNote::sentence({"Zoom"}),
              "Zoom is keeping it awake, so it stays on even when Pelimor lets it sleep.");
    EXPECT_EQ(OtherKeepAwakeNote::sentence({"Zoom", "Firefox"}),
              "Zoom and Firefox are keeping it awake, so it stays on even when Pelimor lets it sleep.");
    EXPECT_EQ(
        OtherKeepAwakeNote::sentence({"Zoom", "Firefox", "Claude"}),
        "Zoom, Firefox, and Claude are keeping it awake, so it stays on even when Pelimor lets it sleep.");

    AppHarness h;
    AppModel &model = h.start();
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *note = new OtherKeepAwakeNote(model, &panel);
    layout->addWidget(note);
    EXPECT_FALSE(note->isVisibleTo(&panel));

    // Only the Claude entry carries a hint, and it adds the third line. Zoom, without a hint, adds
    // nothing beyond its name.
    model.setOtherKeepAwake(
        {{.pid = 10, .appName = "Zoom"},
         {.pid = 11, .appName = "Claude", .hint = std::string(OtherKeepAwakeScanner::claudeHint)}});
    // Title, then the sentence naming both applications, then the advice from Claude's hint.
    EXPECT_EQ(
        shownTexts(note),
        (QStringList{"Your computer won't sleep on its own",
                     "Zoom and Claude are keeping it awake, so it stays on even when Pelimor lets it sleep.",
                     "Turn off Keep computer awake in Claude's settings."}));
    renderLightAndDark(new OtherKeepAwakeNote(model), "note-other-apps", false);
}

TEST(WaitingNote, WaitLineRoundsTheMinutesUp) {
    // A fixed instant, so the wait line depends only on the differences given.
    const Date now = Date::fromSince1970(1'800'000'000);
    const QString stopped =
        "Pelimor has stopped waiting, so the computer can sleep now. Wait 1 more hour keeps it awake.";
    // No time left, or a deadline already passed, gives the same stopped sentence.
    EXPECT_EQ(WaitingNote::waitLine(now, now), stopped);
    EXPECT_EQ(WaitingNote::waitLine(now - 5, now), stopped);
    struct Case {
        double remaining;
        int minutes;
    };
    // The minutes round up. A remaining 61 s is 1.02 min, shown as 2. A remaining 3599.5 s is
    // 59.99, shown as 60. Exactly 60 s stays 1.
    for (const Case c : {Case{1, 1}, Case{60, 1}, Case{61, 2}, Case{1800, 30}, Case{3599.5, 60}}) {
        EXPECT_EQ(WaitingNote::waitLine(now + c.remaining, now),
                  "Staying awake for " + QString::number(c.minutes) + " more min while you decide.");
    }
}

TEST(WaitingNote, ShowsTheQuestionAndTheDeadlineOfTheSession) {
    Waiting w;
    AppModel &model = *w.model;
    ASSERT_EQ(w.row.status, AgentStatus::needsYou);
    // The default wait is 1800 s after the question, which is why the note starts at 30 minutes.
    ASSERT_EQ(model.waitingDeadline(w.row), w.asked + 1800);
    WaitingNote note(model, w.row);
    EXPECT_EQ(shownTexts(&note), (QStringList{"Claude Code asks: \u201C" + QString::fromStdString(question) +
                                                  "\u201D Answer it in Ghostty.",
                                              "Staying awake for 30 more min while you decide."}));
    EXPECT_NE(buttonNamed(&note, "Wait 1 more hour"), nullptr);
    EXPECT_NE(buttonNamed(&note, "Stop waiting"), nullptr);
    // The question line carries markup that sets the agent's name in weight 600. The shown text
    // above has none.
    EXPECT_TRUE(note.questionLine().startsWith("<span style=\"font-weight:600\">Claude Code</span> asks:"));

    // The schedule's refresh takes the time again.
    w.h.clock().advance(61);
    note.refresh();
    EXPECT_TRUE(shows(&note, "Staying awake for 29 more min while you decide."));

    // At the deadline itself the wait is over: the sentence says so and only "Wait 1 more hour" is left.
    w.h.clock().setWall(w.asked + 1800);
    note.refresh();
    EXPECT_TRUE(shows(&note,
                      "Pelimor has stopped waiting, so the computer can sleep now. Wait 1 more hour keeps "
                      "it awake."));
    EXPECT_NE(buttonNamed(&note, "Wait 1 more hour"), nullptr);
    EXPECT_EQ(buttonNamed(&note, "Stop waiting"), nullptr);

    // Without a question and without a host: the other form of the line.
    AgentOverviewRow silent = w.row;
    silent.hostApp.reset();
    silent.sessionKey = "claude:unknown";
    WaitingNote plain(model, silent);
    EXPECT_EQ(shownTexts(&plain).front(), "Claude Code is waiting for your answer.");
    EXPECT_NE(buttonNamed(&plain, "Stop waiting"), nullptr) << "no deadline: both answers";
}

TEST(WaitingNote, AnswersWriteTheOverridesAndRunAPass) {
    Waiting w;
    AppModel &model = *w.model;
    const std::string key = *w.row.sessionKey;
    WaitingNote note(model, w.row);
    // Ten minutes in, so the wait line would read 20 minutes if the session were still waited for.
    w.h.clock().advance(600);

    int passes = w.h.passes();
    // One press puts the session's key in `ignored` and runs one pass of the controller.
    buttonNamed(&note, "Stop waiting")->click();
    EXPECT_EQ(model.overrides().ignored, std::set<std::string>{key});
    EXPECT_EQ(w.h.passes(), passes + 1);
    const SessionOverrides afterFirst = model.overrides();
    // No deadline any more: the answers alone, both offered.
    EXPECT_FALSE(shows(&note, "Staying awake for 20 more min while you decide."));
    buttonNamed(&note, "Stop waiting")->click();
    EXPECT_EQ(model.overrides(), afterFirst) << "a second press changes nothing";
    EXPECT_EQ(w.h.passes(), passes + 2) << "but runs its pass";

    passes = w.h.passes();
    // This removes the key from `ignored` and sets its wait to now + 3600, which is exactly 60
    // minutes in the wait line.
    buttonNamed(&note, "Wait 1 more hour")->click();
    EXPECT_TRUE(model.overrides().ignored.empty());
    EXPECT_EQ(model.overrides().waitUntil.at(key), w.h.now() + 3600);
    EXPECT_EQ(w.h.passes(), passes + 1);
    EXPECT_TRUE(shows(&note, "Staying awake for 60 more min while you decide."));
    EXPECT_NE(buttonNamed(&note, "Stop waiting"), nullptr);

    // A row without a session key: the buttons stay and do nothing.
    AgentOverviewRow keyless = w.row;
    keyless.sessionKey.reset();
    WaitingNote idle(model, keyless);
    const SessionOverrides before = model.overrides();
    passes = w.h.passes();
    buttonNamed(&idle, "Wait 1 more hour")->click();
    buttonNamed(&idle, "Stop waiting")->click();
    EXPECT_EQ(model.overrides(), before);
    EXPECT_EQ(w.h.passes(), passes);
}

TEST(WaitingNote, ManualModeSaysItKeepsTheComputerAwakeInstead) {
    Waiting w;
    AppModel &model = *w.model;
    WaitingNote note(model, w.row);
    // Manual with 0 runs until turned off. The line after the question changes, and "Stop waiting"
    // is still offered.
    model.startManual(0);
    EXPECT_EQ(shownTexts(&note).mid(1),
              QStringList{"Manual already keeps the computer awake until you turn it off."});
    EXPECT_NE(buttonNamed(&note, "Stop waiting"), nullptr);
    renderLightAndDark(new WaitingNote(model, w.row), "note-waiting-manual", false);

    // Manual with 3600 has an end time. The expected text formats `manualUntil` with the same
    // locale and time zone as the note.
    model.startManual(3600);
    const auto time = DateTextFormatter::shortTime(timeLocaleID(), Calendar::current().timeZoneID());
    EXPECT_EQ(shownTexts(&note).mid(1),
              QStringList{"Manual already keeps the computer awake until " +
                          QString::fromStdString(time.string(*model.manualUntil())) + "."});
}

TEST(WaitingNote, ALongQuestionWrapsInsteadOfBeingCut) {
    Waiting w;
    auto sheet = renderLightAndDark(new WaitingNote(*w.model, w.row), "note-waiting", false);
    ThemedText *line = labelShowing(sheet.get(), "asks:");
    ASSERT_NE(line, nullptr);
    // Wrapping must be on, and the label must get the full height its wrapped text asks for at its
    // width, inside the panel's width.
    EXPECT_TRUE(line->wordWrap());
    const qreal lineHeight = QFontMetricsF(line->font()).height();
    EXPECT_GE(line->height(), 3 * lineHeight) << "every line of the question gets its room";
    EXPECT_LE(line->mapTo(sheet.get(), QPoint(line->width(), 0)).x(), int(panelWidth));
    // Height equal to `heightForWidth` shows the layout honoured the label's height-for-width
    // rather than a fixed size.
    EXPECT_EQ(line->height(), line->heightForWidth(line->width()));
}

TEST(FinishSetupNote, TitleStepsAndFooter) {
    // Each step is made whole before the status that holds it: gcc 12 at -O2 and above misreads the
    // unwinding path of one brace-list that builds a step's text and then a note that may throw, and
    // warns that the text may be destroyed unbuilt.
    const AgentSetupGuide::Step approve{
        "Approve Pelimor's hooks. In the Codex CLI, type /hooks and choose Trust all.",
        AgentSetupGuide::Check::codexTrust};
    const AgentSetupGuide::Step fresh{"Start a new session.", AgentSetupGuide::Check::freshSessions};
    const std::vector<AgentSetupGuide::StepStatus> steps = {
        {approve, false, "Pelimor doesn't see the approval yet."},
        {fresh, true, std::nullopt},
    };
    FinishSetupNote note(AgentKind::codex, steps);
    // A done step shows only its text, with no reason line. The order is title, step text, reason,
    // the next step, then the footer.
    EXPECT_EQ(shownTexts(&note), (QStringList{"Finish connecting Codex", steps[0].step.text.c_str(),
                                              "Pelimor doesn't see the approval yet.", "Start a new session.",
                                              "Pelimor checks these for you and ticks them off."}));
    // A setup still pending is shown in the amber tone.
    EXPECT_EQ(note.tone(), Note::Tone::amber);
    renderLightAndDark(new FinishSetupNote(AgentKind::codex, steps), "note-finish-setup", false);
}

TEST(WaitingNote, APassThatChangesNothingKeepsTheButtonsUnderThePointer) {
    Waiting w;
    WaitingNote note(*w.model, w.row);
    // `QPointer` becomes null if the button is deleted, so the comparison below cannot pass by an
    // address that was reused.
    QPointer<QAbstractButton> wait = buttonNamed(&note, "Wait 1 more hour");
    ASSERT_NE(wait, nullptr);
    const int passes = w.h.passes();
    // Four seconds on runs at least one pass whose outcome is the same as before.
    w.h.advance(4);
    ASSERT_GT(w.h.passes(), passes);
    settle();
    // The same button object is still there: a pass with no change keeps the note's buttons rather
    // than rebuilding them.
    EXPECT_EQ(buttonNamed(&note, "Wait 1 more hour"), wait.data()) << "a press in progress is not lost";
}
