/*
 * Draws up to `shown` of the log's last entries as rows in a card, the last entry first, or a
 * wrapped placeholder when there are none. `setLog` picks the entries and asks for new geometry
 * and a repaint only when they change. `heightForWidth` and `paintEvent` use the same row height
 * and one-point hairline, so the height asked for matches what is painted.
 */
#include "PelimorUI/window/RecentActivityCard.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

namespace {
constexpr qreal sidePadding = 14;
constexpr qreal rowPadding = 9;
constexpr qreal partSpacing = 12;
constexpr qreal timeSlot = 64;
constexpr qreal emptyPadding = 14;
constexpr int emptyFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
} // namespace

RecentActivityCard::RecentActivityCard(QWidget *parent) : Card(windowRadius, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<ActivityEntry> RecentActivityCard::recent(const std::vector<ActivityEntry> &log) {
    std::vector<ActivityEntry> newest;
    // Walks the log from its end, stopping after `shown` entries or at the log's start.
    for (auto it = log.rbegin(); it != log.rend() && newest.size() < shown; ++it) {
        newest.push_back(*it);
    }
    return newest;
}

void RecentActivityCard::setLog(const std::vector<ActivityEntry> &log) {
    std::vector<ActivityEntry> newest = recent(log);
    // An unchanged selection skips the relayout and repaint.
    if (newest == entries_) {
        return;
    }
    entries_ = std::move(newest);
    updateGeometry();
    update();
}

QString RecentActivityCard::timeText(const ActivityEntry &entry) {
    return QString::fromStdString(ActivityEntry::timeFormatter().string(entry.date));
}

qreal RecentActivityCard::rowHeight() const {
    return rowPadding + QFontMetricsF(Fonts::system(12)).height() + rowPadding;
}

int RecentActivityCard::heightForWidth(int width) const {
    if (entries_.empty()) {
        // Wraps the placeholder in the width left after padding on both sides, at least 1, with a
        // very tall box so its height is not cut short.
        const QRectF text = QFontMetricsF(Fonts::system(12))
                                .boundingRect(QRectF(0, 0, std::max(width - 2 * emptyPadding, 1.0), 100000),
                                              emptyFlags, emptyText);
        return static_cast<int>(std::ceil(text.height() + 2 * emptyPadding));
    }
    // Example: three rows of height h take 3h plus 2 hairlines, rounded up.
    const qreal rows = static_cast<qreal>(entries_.size());
    // A hairline between each two rows.
    return static_cast<int>(std::ceil(rows * rowHeight() + (rows - 1)));
}

QSize RecentActivityCard::sizeHint() const {
    // With entries the height does not depend on width, so any fixed width gives the rows' height.
    return {480, heightForWidth(480)};
}

QSize RecentActivityCard::minimumSizeHint() const {
    return {200, heightForWidth(200)};
}

void RecentActivityCard::paintEvent(QPaintEvent *event) {
    Card::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont regular = Fonts::system(12);
    if (entries_.empty()) {
        p.setFont(regular);
        p.setPen(Theme::secondary.in(this));
        p.drawText(QRectF(rect()).adjusted(emptyPadding, emptyPadding, -emptyPadding, -emptyPadding),
                   emptyFlags, emptyText);
        return;
    }
    const QFont semibold = Fonts::system(12, QFont::DemiBold);
    const QFontMetricsF metrics(regular);
    const QFontMetricsF boldMetrics(semibold);
    qreal y = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ActivityEntry &entry = entries_[i];
        if (i > 0) {
            p.fillRect(QRectF(sidePadding, y, width() - 2 * sidePadding, 1), Theme::hairline.in(this));
            y += 1;
        }
        // Puts the text's baseline the row padding plus the font's ascent below the row's top.
        const qreal baseline = y + rowPadding + metrics.ascent();
        qreal x = sidePadding;
        p.setFont(regular);
        p.setPen(Theme::secondary.in(this));
        Fonts::drawTabular(p, QPointF(x, baseline), timeText(entry));
        // The time gets a fixed slot, so the labels line up whatever the time's width.
        x += timeSlot + partSpacing;
        const QString label = QString::fromUtf8(std::string(pelimor::label(entry.kind)));
        p.setFont(semibold);
        p.setPen((entry.kind == ActivityEntry::Kind::safetyStop ? Theme::danger : Theme::ink).in(this));
        p.drawText(QPointF(x, baseline), label);
        x += boldMetrics.horizontalAdvance(label) + partSpacing;
        p.setFont(regular);
        p.setPen(Theme::body.in(this));
        // The reason is elided to fit before the right padding; when the label has used all the
        // width, nothing is drawn.
        const qreal room = width() - sidePadding - x;
        if (room > 0) {
            p.drawText(QPointF(x, baseline),
                       metrics.elidedText(QString::fromStdString(entry.reason), Qt::ElideRight, room));
        }
        // The hairline was counted above; this adds the row itself, as `heightForWidth` does.
        y += rowHeight();
    }
}

} // namespace pelimor
