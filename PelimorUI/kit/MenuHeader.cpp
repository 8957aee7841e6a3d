/*
 * Builds the panel's header from `AppModel`. The row holds a square of reserved space where
 * `paintEvent` draws the mascot, a title over a wrapping status line, and the `AwakeFor` counter.
 * Each model signal it listens to reruns `refresh`, which rereads the title and status parts, lets
 * `AwakeFor` start or drop its 30-second timer, and resizes the bottom margin so the wash and its
 * line fit below the row. `title`, `statusParts` and `withPower` are static and read only the
 * model, so they work without a widget; the header's height depends on its width through the
 * layout.
 */
#include "PelimorUI/kit/MenuHeader.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

namespace {
using Kind = PolicyDecision::Reason::Kind;
const QString noBreakSpace = QString(QChar(0x00A0));
// The no-break space before the dot keeps the dot with the part before it, so a wrapped line can
// only break at the ordinary space after the dot.
const QString separator = QStringLiteral("\u00A0\u00B7 ");
} // namespace

// The time kept awake, in digits of equal width, ticking every 30 s while shown.
class MenuHeader::AwakeFor : public QWidget {
public:
    AwakeFor(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void refresh() {
        // Both checks are needed: the model can report kept awake while it has no start time, and
        // then there is nothing to count from.
        const bool shown = model_.keptAwake() && model_.awakeSince();
        // The timer is made only once per shown stretch; refreshes while shown keep the running
        // timer instead of restarting its 30 s period.
        if (shown && !timer_) {
            // The callback holds a `QPointer` rather than `this`, so a tick that arrives after the
            // widget is deleted does nothing.
            QPointer<AwakeFor> weak(this);
            timer_ = model_.queue().repeating(30, 0, [weak] {
                if (weak) {
                    weak->tick();
                }
            });
        } else if (!shown) {
            // Clearing the text as well as the timer makes `sizeHint` collapse to zero width and
            // makes the next showing start from a fresh comparison in `tick`.
            timer_.reset();
            text_.clear();
        }
        setVisible(shown);
        if (shown) {
            // Ticks at once so the time appears on showing, not up to 30 s later.
            tick();
        }
    }

    void tick() {
        if (!model_.awakeSince()) {
            return;
        }
        const QString text = MenuHeader::awakeFor(model_.viewNow() - *model_.awakeSince());
        // Geometry and repaint follow only a real change; with minute resolution most 30 s ticks
        // change nothing.
        if (text != text_) {
            text_ = text;
            setAccessibleName(text_);
            updateGeometry();
            update();
        }
    }

    const QString &text() const { return text_; }

    QSize sizeHint() const override {
        // Tabular digits give every digit the same width, so the widget does not jitter sideways
        // as "9 min" becomes "10 min" only when a digit is added.
        const QFont font = Fonts::system(12);
        return QSizeF(std::ceil(Fonts::tabularWidth(font, text_)), std::ceil(QFontMetricsF(font).height()))
            .toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor ink = Theme::secondary.in(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = Fonts::system(12);
        p.setFont(font);
        p.setPen(ink);
        Fonts::drawTabular(p, QPointF(0, QFontMetricsF(font).ascent()), text_);
    }

private:
    AppModel &model_;
    QString text_;
    std::unique_ptr<MainQueue::Timer> timer_;
};

MenuHeader::MenuHeader(AppModel &model, bool card, QWidget *parent)
    : QWidget(parent), model_(model), card_(card) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the status line's wrapping to two lines grow the header instead of
    // clipping it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    // The mascot's place in the row; the header draws the mascot there.
    logo_ = DrawnSpace::square(logoSide);
    row->addItem(logo_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title is never cut: a UI font wider than the panel was drawn for takes a second line.
    title_ = new ThemedText(QString(), Fonts::system(15, QFont::DemiBold), Theme::ink,
                            ThemedText::Shape::wrap, this);
    status_ = new ThemedText(QString(), Fonts::system(12), Theme::secondary, ThemedText::Shape::wrap, this);
    status_->setMaximumLines(2);
    // The header is laid out on the font's whole-pixel lines.
    title_->setLineBox(ThemedText::LineBox::font);
    status_->setLineBox(ThemedText::LineBox::font);
    texts->addWidget(title_);
    texts->addWidget(status_);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    awakeFor_ = new AwakeFor(model_, this);
    row->addWidget(awakeFor_, 0, Qt::AlignVCenter);

    // These signals cover everything `title`, `statusParts` and the awake time read, so each of
    // them reruns the whole refresh.
    for (auto changed : {&AppModel::decisionChanged, &AppModel::agentOnChanged, &AppModel::hookRowsChanged,
                         &AppModel::rowsChanged, &AppModel::powerChanged, &AppModel::awakeSinceChanged,
                         &AppModel::keepAwakeRefusedChanged}) {
        connect(&model_, changed, this, &MenuHeader::refresh);
    }
    connect(&model_, &AppModel::evaluated, this, [this] {
        // A staged clock can move between stagings without any other change.
        if (model_.previewClock()) {
            awakeFor_->tick();
        }
    });
    refresh();
}

MenuHeader::~MenuHeader() = default;

bool MenuHeader::awake() const {
    return model_.keptAwake();
}

int MenuHeader::spaceBelow() const {
    return awake() && !card_ ? 12 : 0;
}

void MenuHeader::refresh() {
    title_->setText(title(model_));
    status_->setParts(statusParts(model_), separator);
    status_->updateGeometry();
    awakeFor_->refresh();
    // The wash's line takes one more below the row, outside the padding.
    layout()->setContentsMargins(16, 14, 16, 14 + spaceBelow() + (awake() && !card_ ? 1 : 0));
    updateGeometry();
    update();
}

QString MenuHeader::shownTitle() const {
    return title_->text();
}

QString MenuHeader::shownStatus() const {
    return status_->text();
}

QString MenuHeader::drawnStatus() const {
    // Uses the contents width, so the result matches the text actually drawn, with trailing parts
    // dropped, rather than the full status.
    return status_->shownText(status_->contentsRect().width());
}

QString MenuHeader::shownAwakeFor() const {
    return awakeFor_->isVisibleTo(this) ? awakeFor_->text() : QString();
}

QSize MenuHeader::sizeHint() const {
    return {340, heightForWidth(340)};
}

QSize MenuHeader::minimumSizeHint() const {
    // The minimum height is still taken at 340 wide, even though the minimum width is 200.
    return {200, heightForWidth(340)};
}

int MenuHeader::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void MenuHeader::paintEvent(QPaintEvent *event) {
    const bool awake = this->awake();
    QPainter p(this);
    if (awake) {
        // The wash stops above the `spaceBelow` gap; `wash.bottom()` is its last row, so the line
        // overdraws that row, which the extra margin pixel keeps clear of the texts.
        const QRect wash(0, 0, width(), height() - spaceBelow());
        p.fillRect(wash, Theme::awakeWash.in(this));
        if (!card_) {
            p.fillRect(QRect(0, wash.bottom(), width(), 1), Theme::awakeLine.in(this));
        }
    }
    const QRect logo = logo_->centredSquare(logoSide);
    // The wash is filled on every paint, but the mascot is skipped when the dirty area misses it,
    // for example on a repaint of the awake time alone.
    if (!logo.intersects(event->rect())) {
        return;
    }
    p.translate(logo.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    PelimorLogo::paint(p, QRectF(0, 0, logoSide, logoSide), awake);
}

QString MenuHeader::title(const AppModel &model) {
    // The pause reasons come first, so a pause shows even when the sleep lock was refused.
    switch (model.decision().reason.kind) {
    case Kind::batteryFloor:
        return QStringLiteral("Paused to protect the battery");
    case Kind::thermal:
        return QStringLiteral("Paused: computer is running hot");
    case Kind::unplugged:
        return QStringLiteral("Paused until you plug in");
    case Kind::lowPowerMode:
        return QStringLiteral("Paused: power saver");
    default:
        break;
    }
    // A refusal outranks the decision: the model can decide to keep awake while the lock is
    // missing.
    if (model.keepAwakeRefused()) {
        return QStringLiteral("Not kept awake");
    }
    if (model.decision().keepAwake) {
        return QStringLiteral("Awake");
    }
    // The agent mode is on with nothing connected, so no agent can yet keep the computer awake.
    if (model.agentOn() && model.connectedCount() == 0) {
        return QStringLiteral("Almost ready");
    }
    if (model.agentOn()) {
        return QStringLiteral("Watching your agents");
    }
    return QStringLiteral("Sleeping normally");
}

QString MenuHeader::status(const AppModel &model) {
    return statusParts(model).join(separator);
}

QStringList MenuHeader::statusParts(const AppModel &model) {
    const auto name = [](AgentKind agent) { return fromCore(displayName(agent)); };
    // Whatever the decision wants, the lock that would carry it out is missing.
    if (model.keepAwakeRefused()) {
        return withPower(model, QStringLiteral("The system refused the sleep lock"));
    }
    QString first;
    switch (model.decision().reason.kind) {
    case Kind::manual:
        first = model.agentOn() ? QStringLiteral("Manual + Agent") : QStringLiteral("Manual");
        break;
    case Kind::batteryFloor:
    case Kind::thermal:
        // With both modes on, only "Agent" is named here.
        first = model.agentOn() ? QStringLiteral("Agent") : QStringLiteral("Manual");
        break;
    case Kind::off:
        return {QStringLiteral("Turn on a mode to keep your computer awake")};
    case Kind::agentWorking: {
        std::vector<const AgentOverviewRow *> working;
        for (const AgentOverviewRow &row : model.rows()) {
            if (row.status == AgentStatus::working) {
                working.push_back(&row);
            }
        }
        // One working agent is named; any other count is shown as a number, so an empty list reads
        // "0 agents working".
        first = working.size() == 1 ? name(working.front()->agent) + QStringLiteral(" working")
                                    : QString::number(working.size()) + QStringLiteral(" agents working");
        break;
    }
    case Kind::waitingOnUser: {
        // Stays "An agent" when no row has the needs-you status; otherwise the first such row in
        // `rows()` order is named.
        first = QStringLiteral("An agent");
        for (const AgentOverviewRow &row : model.rows()) {
            if (row.status == AgentStatus::needsYou) {
                first = name(row.agent);
                break;
            }
        }
        first += QStringLiteral(" needs you");
        break;
    }
    case Kind::stalledGrace:
        first = QStringLiteral("An agent looks stalled");
        break;
    case Kind::justFinished:
        first = QStringLiteral("Agents finished · brief cool-down");
        break;
    case Kind::waitingForReset:
        first = QStringLiteral("Waiting for Claude Code's usage limit to reset");
        break;
    case Kind::noAgentsWorking:
        // Returns without the battery and lid parts, like the `off` case.
        return {model.connectedCount() > 0 ? QStringLiteral("Computer sleeps until one starts")
                                           : QStringLiteral("Connect your agents so Pelimor can see them")};
    case Kind::unplugged:
        first = QStringLiteral("Set to keep awake only on power");
        break;
    case Kind::lowPowerMode:
        first = QStringLiteral("Leave power saver to resume");
        break;
    }
    return withPower(model, first);
}

QStringList MenuHeader::withPower(const AppModel &model, const QString &first) {
    QStringList parts{first};
    const PowerSnapshot &power = model.power();
    if (power.batteryPercent) {
        parts << QString::number(*power.batteryPercent) +
                     (power.onAC ? QStringLiteral("% on power") : QStringLiteral("% battery"));
    }
    parts << (power.lidClosed ? QStringLiteral("lid closed") : QStringLiteral("lid open"));
    // Starts at 1: the first part may wrap at its spaces, while "80% battery" or "lid closed" each
    // stay whole on one line.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        parts[i].replace(QChar(' '), noBreakSpace);
    }
    return parts;
}

QString MenuHeader::awakeFor(TimeInterval seconds) {
    // Truncates to whole minutes: 119 s gives "1 min", 3599 s gives "59 min" and 3600 s gives "1h
    // 0m".
    const long long minutes = static_cast<long long>(seconds / 60);
    if (minutes > 59) {
        return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
    }
    return QString::number(minutes) + QStringLiteral(" min");
}

} // namespace pelimor
