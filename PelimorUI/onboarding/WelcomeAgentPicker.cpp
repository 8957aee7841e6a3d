/*
 * Fills a grid with one Tile per row of the model's connectableRows and keeps it in step with two
 * model signals: hookRowsChanged rebuilds every tile, and hookWorkChanged only sets each tile's
 * working state from hookWorkOf. A click on a tile hands its agent to connectFromWelcome. The tile
 * is then disabled and shows the connecting text for as long as the model reports work for that
 * agent. With no rows the whole picker hides.
 */
#include "PelimorUI/onboarding/WelcomeAgentPicker.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/StepButton.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

/// One agent's tile: a plus and the agent's name on a card, the whole card a button. While the agent's
/// hooks are being written it reads "Connecting…" in place of both and takes no click.
class Tile : public QAbstractButton {
public:
    // The minimum width of 10 lets the grid's equal columns grow narrower than the name;
    // paintEvent then shrinks and cuts the label to fit.
    Tile(AgentKind agent, QWidget *parent) : QAbstractButton(parent), agent_(agent) {
        const QString name = QString::fromUtf8(std::string(displayName(agent)));
        setText(name);
        setAccessibleName(QStringLiteral("Connect ") + name);
        setToolTip(accessibleName());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
    }

    AgentKind agent() const { return agent_; }

    // Disabling the tile is what makes it take no click while working. The accessible description
    // carries the connecting text because the painted text then differs from the button's own
    // text.
    void setWorking(bool working) {
        if (working_ == working) {
            return;
        }
        working_ = working;
        setEnabled(!working);
        setAccessibleDescription(working ? workingText() : QString());
        update();
    }

    static QString workingText() { return StepButton::connectingText(); }

    // Width is the plus, the gap and the name, with side padding: a 60 px name gives ceil(10 + 5 +
    // 60 + 16) = 91. Height is the taller of line and plus, plus 14.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Fonts::system(12, QFont::DemiBold));
        const qreal content = plusSize + rowSpacing + metrics.horizontalAdvance(text());
        return QSize(
            static_cast<int>(std::ceil(content + 2 * sidePadding)),
            static_cast<int>(std::ceil(std::max<qreal>(metrics.height(), plusSize) + 2 * endPadding)));
    }
    QSize minimumSizeHint() const override { return QSize(10, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (isDown()) {
            p.setOpacity(0.75);
        }
        // Inset by half a pixel so the 1 px hairline falls on pixel centres and is not clipped at
        // the edges.
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::hairline.in(this), 1));
        p.setBrush(Theme::surface.in(this));
        p.drawPath(ContinuousCorners::path(outer, 10));
        // While working, only the connecting text is drawn, centred, with no plus.
        if (working_) {
            const QFont font = fitted(workingText(), width() - 2 * sidePadding);
            p.setFont(font);
            p.setPen(Theme::secondary.in(this));
            p.drawText(QRectF(rect()), Qt::AlignCenter,
                       QFontMetricsF(font).elidedText(workingText(), Qt::ElideRight,
                                                      std::max<qreal>(width() - 2 * sidePadding, 0)));
            return;
        }

        // Room left for the name; on a very narrow tile it goes negative, which is why the elide
        // width is held at 0.
        const qreal room = width() - 2 * sidePadding - plusSize - rowSpacing;
        const QFont font = fitted(text(), room);
        const QFontMetricsF metrics(font);
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max<qreal>(room, 0));
        const qreal rowWidth = plusSize + rowSpacing + metrics.horizontalAdvance(shown);
        const qreal left = (width() - rowWidth) / 2;
        const qreal middle = height() / 2.0;
        SystemSymbol::paint(p, u"plus", QRectF(left, middle - plusSize / 2, plusSize, plusSize),
                            Theme::pomelix.in(this), QFont::Bold);
        p.setFont(font);
        p.setPen(Theme::ink.in(this));
        p.drawText(QRectF(left + plusSize + rowSpacing, 0, rowWidth - plusSize - rowSpacing + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    /// The label's font: it shrinks down to 85 % of its size before the label is cut short.
    static QFont fitted(const QString &label, qreal room) {
        // Shrinks in proportion to the overflow, clamped at 0.85. A 100 px label in 90 px of room
        // gets 12 × 0.9 = 10.8 pt; in 50 px it stops at 10.2 pt and the elide does the rest.
        // Checking natural > 0 keeps an empty label from dividing by zero.
        QFont font = Fonts::system(12, QFont::DemiBold);
        const qreal natural = QFontMetricsF(font).horizontalAdvance(label);
        if (natural > room && natural > 0) {
            font = Fonts::system(12 * std::max(0.85, room / natural), QFont::DemiBold);
        }
        return font;
    }

    static constexpr qreal plusSize = 10;
    static constexpr qreal rowSpacing = 5;
    static constexpr qreal sidePadding = 8;
    static constexpr qreal endPadding = 7;

    AgentKind agent_;
    bool working_ = false;
};

} // namespace

WelcomeAgentPicker::WelcomeAgentPicker(AppModel &model, QWidget *parent)
    : QWidget(parent), model_(model), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(spacing);
    // Equal stretch gives the four tiles of a row equal widths.
    for (int column = 0; column < columns; ++column) {
        grid_->setColumnStretch(column, 1);
    }
    connect(&model_, &AppModel::hookRowsChanged, this, &WelcomeAgentPicker::refresh);
    connect(&model_, &AppModel::hookWorkChanged, this, &WelcomeAgentPicker::showWork);
    refresh();
}

void WelcomeAgentPicker::showWork() {
    for (int i = 0; i < grid_->count(); ++i) {
        // The static cast holds because refresh puts nothing but Tiles in the grid.
        if (auto *tile = static_cast<Tile *>(grid_->itemAt(i)->widget())) {
            tile->setWorking(model_.hookWorkOf(tile->agent()).has_value());
        }
    }
}

void WelcomeAgentPicker::refresh() {
    while (QLayoutItem *item = grid_->takeAt(0)) {
        if (QWidget *tile = item->widget()) {
            tile->hide();
            // Hidden at once but deleted later, so a tile whose own click led to this rebuild is
            // not destroyed while its signal is still being delivered.
            tile->deleteLater();
        }
        delete item;
    }
    const std::vector<AppModel::AgentHookRow> rows = model_.connectableRows();
    int index = 0;
    for (const AppModel::AgentHookRow &row : rows) {
        auto *tile = new Tile(row.agent, this);
        connect(tile, &QAbstractButton::clicked, this,
                [this, agent = row.agent] { model_.connectFromWelcome(agent); });
        // Row-major placement: the fifth tile, index 4, goes to row 1, column 0.
        grid_->addWidget(tile, index / columns, index % columns);
        tile->show();
        ++index;
    }
    // New tiles take up any work already under way.
    showWork();
    setVisible(!rows.empty());
}

} // namespace pelimor
