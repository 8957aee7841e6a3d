#include "tests/fit/TextFitAudit.h"

#include "PelimorUI/kit/MenuHeader.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/IconLegend.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>

namespace pelimor::testing {

namespace {

/// Half a pixel either way is rounding, not a cut.
constexpr int slack = 1;

QString describe(const QWidget *widget, const QString &text) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    return name + QStringLiteral(" \"") + text.left(60) + QStringLiteral("\"");
}

QString textOf(const QWidget *widget) {
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        return label->text();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        return button->text().isEmpty() ? button->accessibleName() : button->text();
    }
    return widget->accessibleName();
}

/// Whether a label's text needs more room than the label has.
bool labelCut(const QLabel *label) {
    const QRect box = label->contentsRect();
    if (!label->wordWrap()) {
        return label->sizeHint().width() > label->width() + slack &&
               QFontMetrics(label->font()).horizontalAdvance(label->text()) > box.width() + slack;
    }
    return label->heightForWidth(label->width()) > label->height() + slack;
}

/// Inside a scroll area's own parts (its bars and corner) or a list's rows, which draw themselves.
bool partOfScrolling(const QWidget *widget, const QWidget *root) {
    for (const QWidget *w = widget; w != nullptr && w != root; w = w->parentWidget()) {
        if (qobject_cast<const QScrollBar *>(w) != nullptr) {
            return true;
        }
    }
    return false;
}

/// Whether `widget` carries a text of its own.
bool hasText(const QWidget *widget) {
    return qobject_cast<const ThemedText *>(widget) != nullptr ||
           qobject_cast<const QLabel *>(widget) != nullptr ||
           qobject_cast<const QAbstractButton *>(widget) != nullptr;
}

/// Where `widget` draws its text, in its own coordinates: a bare text button takes clicks a little
/// beyond its label.
QRect textRect(const QWidget *widget) {
    const int outset = qobject_cast<const TextButton *>(widget) != nullptr ? TextButton::hitOutset : 0;
    return widget->rect().adjusted(outset, outset, -outset, -outset);
}

/// The first ancestor of `widget`, up to `root`, whose bounds it reaches past, so that it is cut off
/// there however the page is scrolled; null when it lies whole inside each. A scroll area's viewport
/// shows its page through a window by design: the page is the last that must hold it whole.
const QWidget *cutOffBy(const QWidget *widget, const QWidget *root) {
    for (const QWidget *outer = widget->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(outer->parentWidget());
        if (area != nullptr && area->viewport() == outer) {
            return nullptr;
        }
        const QRect at = textRect(widget).translated(widget->mapTo(outer, QPoint(0, 0)));
        if (!outer->rect().adjusted(-slack, -slack, slack, slack).contains(at)) {
            return outer;
        }
        if (outer == root) {
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace

QStringList textFaults(QWidget *root) {
    QStringList faults;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if ((widget != root && !widget->isVisibleTo(root)) || widget->size().isEmpty() ||
            partOfScrolling(widget, root)) {
            continue;
        }
        const QString text = textOf(widget);
        if (const auto *themed = qobject_cast<const ThemedText *>(widget)) {
            if (!themed->text().isEmpty() && themed->losesText()) {
                faults << describe(widget, text) + QStringLiteral(" is cut: needs %1 × %2, has %3 × %4")
                                                       .arg(themed->sizeHint().width())
                                                       .arg(themed->heightForWidth(themed->width()))
                                                       .arg(themed->width())
                                                       .arg(themed->height());
            }
        } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (!label->text().isEmpty() && labelCut(label)) {
                faults << describe(widget, text) + QStringLiteral(" is cut");
            }
        }
        if (hasText(widget) && !text.isEmpty()) {
            if (const QWidget *outer = cutOffBy(widget, root)) {
                faults << describe(widget, text) +
                              QStringLiteral(" reaches past %1, which cuts it off")
                                  .arg(QString::fromLatin1(outer->metaObject()->className()));
            }
        }
        if (const auto *legend = qobject_cast<const IconLegend *>(widget)) {
            // It draws its captions itself, each centred in its item: one wider than its item is cut
            // at both ends.
            const QFontMetricsF bold(IconLegend::captionFont(true));
            for (std::size_t i = 0; i < IconLegend::entries.size(); ++i) {
                const QString caption = QString::fromUtf8(IconLegend::entries[i].caption);
                const qreal needs = bold.horizontalAdvance(caption);
                const qreal has = legend->itemRect(static_cast<int>(i)).width();
                if (needs > has + slack) {
                    faults << describe(widget, caption) +
                                  QStringLiteral(" needs %1 wide, its item has %2").arg(needs).arg(has);
                }
            }
        }
        if (const auto *header = qobject_cast<const MenuHeader *>(widget)) {
            const QString status = header->drawnStatus().trimmed();
            if (status.endsWith(QChar(0x00B7))) {
                faults << describe(widget, status) + QStringLiteral(" ends in a separator");
            }
        }
        // Any widget shorter than its content needs at the width it was given: its parent measured it
        // at another width, and what wraps at this one is cut at the bottom.
        if (widget->hasHeightForWidth() && qobject_cast<QAbstractScrollArea *>(widget) == nullptr &&
            qobject_cast<const QLabel *>(widget) == nullptr) {
            const int needed = widget->heightForWidth(widget->width());
            if (needed > widget->height() + slack) {
                faults << describe(widget, text) + QStringLiteral(" needs %1 high at %2 wide, has %3")
                                                       .arg(needed)
                                                       .arg(widget->width())
                                                       .arg(widget->height());
            }
        }
        // Any widget narrower than its content needs, whatever the layout's policy let happen.
        const QSize least = widget->minimumSizeHint();
        if (least.isValid() && least.width() > widget->width() + slack &&
            qobject_cast<QAbstractScrollArea *>(widget) == nullptr) {
            faults << describe(widget, text) +
                          QStringLiteral(" needs %1 wide, has %2").arg(least.width()).arg(widget->width());
        }
    }
    return faults;
}

} // namespace pelimor::testing
