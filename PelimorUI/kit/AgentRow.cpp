#include "PelimorUI/kit/AgentRow.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

constexpr int refreshMs = 5'000;
const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

/// Where one part of the row goes: sized and aligned in its layout the way a widget of that size
/// and size policy would be, so the row looks as it did with a widget for each part.
class AgentRow::Slot : public QLayoutItem {
public:
    Slot(QSize hint, QSize minimum, QSize maximum, Qt::Alignment alignment = {})
        : QLayoutItem(alignment), hint_(hint), minimum_(minimum), maximum_(maximum) {}

    /// A part of one size.
    static Slot *fixed(QSize size, Qt::Alignment alignment = {}) {
        return new Slot(size, size, size, alignment);
    }
    /// A line of text `height` high that takes whatever width its column gives it.
    static Slot *line(int height) { return new Slot({0, height}, {0, height}, {QLAYOUTSIZE_MAX, height}); }

    QSize sizeHint() const override { return hint_; }
    QSize minimumSize() const override { return minimum_; }
    QSize maximumSize() const override {
        QSize most = maximum_;
        if (alignment() & Qt::AlignHorizontal_Mask) {
            most.setWidth(QLAYOUTSIZE_MAX);
        }
        if (alignment() & Qt::AlignVertical_Mask) {
            most.setHeight(QLAYOUTSIZE_MAX);
        }
        return most;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return rect_; }

    void setGeometry(const QRect &cell) override {
        // Inside its cell as a widget item places a widget: no larger than its own maximum, at most
        // its own size along an aligned direction, centred where no side is named.
        QSize size = cell.size().boundedTo(maximum_);
        if (alignment() & Qt::AlignHorizontal_Mask) {
            size.setWidth(std::min(size.width(), hint_.width()));
        }
        if (alignment() & Qt::AlignVertical_Mask) {
            size.setHeight(std::min(size.height(), hint_.height()));
        }
        int x = cell.x();
        int y = cell.y();
        if (alignment() & Qt::AlignRight) {
            x += cell.width() - size.width();
        } else if (!(alignment() & Qt::AlignLeft)) {
            x += (cell.width() - size.width()) / 2;
        }
        if (alignment() & Qt::AlignBottom) {
            y += cell.height() - size.height();
        } else if (!(alignment() & Qt::AlignTop)) {
            y += (cell.height() - size.height()) / 2;
        }
        rect_ = QRect(QPoint(x, y), size);
    }

private:
    QSize hint_;
    QSize minimum_;
    QSize maximum_;
    QRect rect_;
};

AgentRow::AgentRow(AgentOverviewRow row, const AppModel &model, QWidget *parent)
    : QWidget(parent), row_(std::move(row)), model_(model) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 7, 0, 7);
    line->setSpacing(10);
    const int side = static_cast<int>(AgentTile::side);
    tile_ = Slot::fixed({side, side}, Qt::AlignTop);
    line->addItem(tile_);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    const auto addLine = [&](const QString &text, const QFont &font, Color color) {
        const QFont shown = font.resolve(this->font());
        // The height a one-line label of this text and font asks for.
        const int height = std::max(
            QFontMetrics(shown).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignTop, text).height(),
            static_cast<int>(std::ceil(QFontMetricsF(shown).height())));
        lines_.push_back({text, shown, color, Slot::line(height)});
        texts->addItem(lines_.back().slot);
    };
    addLine(fromCore(displayName(row_.agent)), Fonts::system(12, QFont::DemiBold), Theme::ink);
    if (const auto place = placeLine(row_)) {
        addLine(*place, Fonts::system(11), Theme::secondary);
    }
    if (const auto activity = activityText()) {
        texts->addSpacing(2);
        activity_ = lines_.size();
        addLine(*activity, Fonts::system(11), activityColor());
    }
    line->addLayout(texts, 1);
    line->addSpacing(4);

    auto *status = new QVBoxLayout;
    status->setContentsMargins(0, 1, 0, 0);
    dot_ = Slot::fixed(StatusDot::sizeFor(statusText()));
    status->addItem(dot_);
    line->addLayout(status);
    line->setAlignment(status, Qt::AlignTop);

    if (row_.status == AgentStatus::closed) {
        auto *faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(closedOpacity);
        setGraphicsEffect(faded);
    }
    if (activity_ && row_.detailAt && row_.status != AgentStatus::closed) {
        tick_.setInterval(refreshMs);
        connect(&tick_, &QTimer::timeout, this, &AgentRow::refreshAge);
        tick_.start();
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    KitAccessibility::setRole(this, QAccessible::StaticText);
    announce();
}

// The slots belong to the layouts, which the widget deletes.
AgentRow::~AgentRow() = default;

std::optional<QString> AgentRow::placeLine(const AgentOverviewRow &row) {
    QStringList kept;
    for (const auto &part : {row.hostApp, row.project}) {
        if (part) {
            kept << QString::fromStdString(*part);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(separator);
}

QString AgentRow::ago(const AgentOverviewRow &row, Date now) {
    if (!row.detailAt || row.status == AgentStatus::closed) {
        return {};
    }
    const double elapsed = std::trunc(now - *row.detailAt);
    // A time far off either way is still only a number of seconds, minutes or hours.
    const auto n = static_cast<long long>(std::clamp(std::isfinite(elapsed) ? elapsed : 0.0, -1e15, 1e15));
    if (n <= 59) {
        return separator + QString::number(std::max(n, 1LL)) + "s ago";
    }
    if (n <= 3599) {
        return separator + QString::number(n / 60) + " min ago";
    }
    return separator + QString::number(n / 3600) + " h ago";
}

QString AgentRow::fitActivity(const QString &detail, const QString &age, const QFont &font, qreal width) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(detail + age) <= width) {
        return detail + age;
    }
    // The age says whether the agent is still at it: the detail gives way, the age stays whole.
    const qreal room = width - metrics.horizontalAdvance(age);
    if (room <= metrics.horizontalAdvance(QStringLiteral("\u2026"))) {
        return metrics.elidedText(detail + age, Qt::ElideRight, width);
    }
    return metrics.elidedText(detail, Qt::ElideRight, room) + age;
}

std::optional<QString> AgentRow::activityText() const {
    if (!row_.detail) {
        return std::nullopt;
    }
    return QString::fromStdString(*row_.detail) + ago(row_, model_.viewNow());
}

QStringList AgentRow::lines() const {
    QStringList texts;
    for (const Line &line : lines_) {
        texts << line.text;
    }
    return texts;
}

Color AgentRow::activityColor() const {
    return row_.status == AgentStatus::working ? Theme::pomelix : Theme::secondary;
}

QString AgentRow::statusText() const {
    return fromCore(label(row_.status));
}

void AgentRow::refreshAge() {
    if (!activity_) {
        return;
    }
    if (const auto text = activityText(); text && *text != lines_[*activity_].text) {
        lines_[*activity_].text = *text;
        announce();
        update();
    }
}

void AgentRow::announce() {
    setAccessibleName((lines() << statusText()).join(QStringLiteral(", ")));
}

void AgentRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    draw(p);
}

void AgentRow::draw(QPainter &p) const {
    p.save();
    AgentTile::draw(p, tile_->geometry().topLeft(), row_.agent, Theme::tile.in(this), Theme::body.in(this));
    p.restore();
    // Each part inside its own box, as a widget of its own would be: a glyph's soft edge may reach a
    // pixel past it.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line &line = lines_[i];
        const QRect box = line.slot->geometry();
        p.setClipRect(box);
        p.setPen(line.color.in(this));
        p.setFont(line.font);
        QString shown;
        if (activity_ && i == *activity_ && row_.detail) {
            const QString detail = QString::fromStdString(*row_.detail);
            shown = fitActivity(detail, line.text.mid(detail.size()), line.font, box.width());
        } else {
            shown = QFontMetricsF(line.font).elidedText(line.text, Qt::ElideRight, box.width());
        }
        p.drawText(QRectF(box), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    p.setClipRect(dot_->geometry());
    StatusDot::draw(p, QRectF(dot_->geometry()), statusText(), StatusDot::color(row_.status).in(this));
    p.setClipping(false);
}

} // namespace pelimor
