/*
 * Builds one agent row from left to right: tile, a column of name and optional detail, a gap, the
 * status dot and an optional trailing control, with the tile, dot and control centred vertically.
 */
#include "PelimorUI/window/AgentStatusRow.h"

#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelimor {

AgentStatusRow::AgentStatusRow(AgentKind agent, const std::optional<QString> &detail, AgentStatus status,
                               const QString &label, QWidget *control, QWidget *parent)
    : QWidget(parent), agent_(agent), detail_(detail.value_or(QString())), control_(control) {
    const std::string_view name = displayName(agent);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    line->addWidget(new AgentTile(agent, this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Centred against a control taller than the texts.
    texts->addStretch(1);
    texts->addWidget(
        new ThemedText(fromCore(name), FormStyle::body(), Theme::ink, ThemedText::Shape::wrap, this));
    if (detail) {
        texts->addWidget(new ThemedText(*detail, FormStyle::caption(), FormStyle::platformSecondary,
                                        ThemedText::Shape::wrap, this));
    }
    texts->addStretch(1);
    line->addLayout(texts, 1);
    // The texts take the flexible space; at least this much stays between them and the dot.
    line->addSpacing(minimumGap - spacing);
    dot_ = new StatusDot(status, label, this);
    // Fixed policies keep the dot and the control at their size hints, leaving all spare width to
    // the texts.
    dot_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(dot_, 0, Qt::AlignVCenter);
    if (control != nullptr) {
        // Reparenting makes the row own the control, so the control is deleted along with the row.
        control->setParent(this);
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(control, 0, Qt::AlignVCenter);
    }
}

} // namespace pelimor
