/*
 * Builds a section as a vertical column: an optional title row, then a Group widget holding the
 * rows, then at most one footnote appended after it. Each added row is wrapped in a padded holder
 * widget inside the group, so row() reaches through that holder's layout to hand back the caller's
 * widget. The Group paints its own rounded background and draws the separators itself, placing
 * each one at the top edge of a visible row after the first, read from its children's geometry.
 */
#include "PelimorUI/window/FormSection.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelimor {

namespace {

/// The rounded surface behind a section's rows, with a hairline under every row but the last.
class Group final : public QWidget {
public:
    explicit Group(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on whole pixels, so it is not cut off at
        // the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::cardBorder.in(this), 1));
        p.setBrush(Theme::surface.in(this));
        p.drawPath(ContinuousCorners::path(box, FormStyle::groupRadius));

        // Separators are drawn without antialiasing so they stay one crisp pixel row.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Theme::hairline.in(this), 1));
        const QObjectList &rows = children();
        QWidget *previous = nullptr;
        for (QObject *child : rows) {
            // The group's children include its layout, which is not a widget and is skipped;
            // hidden rows are skipped too, so no separator marks a gap.
            auto *row = qobject_cast<QWidget *>(child);
            if (row == nullptr || row->isHidden()) {
                continue;
            }
            // A line goes above each visible row after the first: three visible rows get two
            // lines, each running from the row padding to the right edge.
            if (previous != nullptr) {
                const int y = row->geometry().top();
                p.drawLine(FormStyle::rowHorizontalPadding, y, width() - 1, y);
            }
            previous = row;
        }
    }
};

} // namespace

FormSection::FormSection(const QString &title, QWidget *parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(FormStyle::sectionInnerSpacing);
    // An empty title adds no title row, and title() stays null.
    if (!title.isEmpty()) {
        title_ = new ThemedText(title, FormStyle::body(QFont::DemiBold), Theme::ink, ThemedText::Shape::wrap,
                                this);
        title_->setAccessibleName(title);
        auto *titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(FormStyle::captionInset, 0, FormStyle::captionInset, 0);
        titleRow->addWidget(title_);
        column_->addLayout(titleRow);
    }
    group_ = new Group(this);
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    column_->addWidget(group_);
}

void FormSection::addRow(QWidget *content) {
    // The holder is a child of the group so the Group's paint loop finds it as a row; the content
    // is the holder layout's only item, which row() depends on.
    auto *padded = new QWidget(group_);
    auto *layout = new QHBoxLayout(padded);
    layout->setContentsMargins(FormStyle::rowHorizontalPadding, FormStyle::rowVerticalPadding,
                               FormStyle::rowHorizontalPadding, FormStyle::rowVerticalPadding);
    layout->addWidget(content);
    rows_->addWidget(padded);
}

void FormSection::clearRows() {
    // Taking item 0 until none is left empties the layout; deleting the holder widget deletes the
    // content inside it.
    while (QLayoutItem *item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

int FormSection::rowCount() const {
    // Counts holder widgets, one per addRow since the last clearRows.
    return rows_->count();
}

QWidget *FormSection::row(int index) const {
    QLayoutItem *item = rows_->itemAt(index);
    // Returns null for an index out of range or an item without a holder layout; otherwise the
    // holder's first item is the content addRow put there.
    if (item == nullptr || item->widget() == nullptr || item->widget()->layout() == nullptr) {
        return nullptr;
    }
    QLayoutItem *inner = item->widget()->layout()->itemAt(0);
    return inner != nullptr ? inner->widget() : nullptr;
}

ThemedText *FormSection::setFootnote(const QString &text, Color color) {
    auto *note = new ThemedText(text, FormStyle::caption(), color, ThemedText::Shape::wrap, this);
    setFootnoteWidget(note);
    return note;
}

void FormSection::setFootnoteWidget(QWidget *footnote) {
    // The previous holder and the widget inside it are deleted, so a ThemedText returned by an
    // earlier setFootnote must not be used after this call.
    if (footnote_ != nullptr) {
        column_->removeWidget(footnote_);
        delete footnote_;
    }
    // Inset like the title, so footnote, title and row content share one leading edge.
    footnote_ = new QWidget(this);
    auto *inset = new QHBoxLayout(footnote_);
    inset->setContentsMargins(FormStyle::captionInset, 0, FormStyle::captionInset, 0);
    inset->addWidget(footnote);
    // Appended after the title and the group, so the footnote sits under the rows.
    column_->addWidget(footnote_);
}

} // namespace pelimor
