#pragma once
// One inset group of a settings form: an optional title above, the rows on a rounded surface with a
// hairline between neighbours, and an optional footnote under it that takes the group's full width.

#include "PelimorUI/kit/Color.h"

#include <QWidget>

class QVBoxLayout;

namespace pelimor {

class ThemedText;

class FormSection : public QWidget {
    Q_OBJECT
public:
    /// An empty title leaves the group without one.
    explicit FormSection(const QString &title, QWidget *parent = nullptr);

    /// Appends `content` as a row of the group, padded like every row.
    void addRow(QWidget *content);
    /// Removes and deletes every row.
    void clearRows();
    int rowCount() const;
    /// The content widget of row `index`.
    QWidget *row(int index) const;

    /// A caption-sized footnote in `color`, wrapping across the group's width.
    ThemedText *setFootnote(const QString &text, Color color);
    /// Any widget as the footnote, stretched across the group's width.
    void setFootnoteWidget(QWidget *footnote);

    /// None for an untitled section.
    ThemedText *title() const { return title_; }

private:
    ThemedText *title_ = nullptr;
    QWidget *group_;
    QVBoxLayout *rows_;
    QVBoxLayout *column_;
    QWidget *footnote_ = nullptr;
};

} // namespace pelimor
