#pragma once
// The Home tab's legend of the tray icon: its six shapes side by side with what each means, the one
// showing now highlighted.

#include "PelimorApp/MenuBarGlyph.h"

#include <QWidget>
#include <array>

namespace pelimor {

class IconLegend : public QWidget {
    Q_OBJECT
public:
    explicit IconLegend(MenuBarGlyph current, QWidget *parent = nullptr);

    struct Entry {
        const char *caption;
        MenuBarGlyph glyph;
    };
    static constexpr std::array<Entry, 6> entries = {{
        {"Off", {}},
        {"Manual", {.manual = true}},
        {"Agent", {.agent = true}},
        {"Both", {.manual = true, .agent = true}},
        {"Paused", {.agent = true, .paused = true}},
        {"Needs you", {.agent = true, .needsYou = true}},
    }};

    /// Whether the legend's `row` stands for the glyph `current`: a paused or needs-you state is its
    /// own item whichever modes are on, so exactly one item matches every glyph the controller makes.
    static bool matches(const MenuBarGlyph &row, const MenuBarGlyph &current);

    const MenuBarGlyph &current() const { return current_; }
    void setCurrent(const MenuBarGlyph &current);
    /// The index of the highlighted item; none matches only for a glyph the controller never makes.
    int currentIndex() const;
    /// Where item `index` is drawn.
    QRectF itemRect(int index) const;

    /// An item's caption: semibold for the current item, regular for the others.
    static QFont captionFont(bool current);
    /// The caption over the items.
    static QString title() { return QStringLiteral("TRAY ICON"); }
    /// The narrowest an item shows its glyph and its caption whole, the caption in the current item's
    /// bolder face.
    static qreal leastItemWidth();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleItems();

    MenuBarGlyph current_;
};

} // namespace pelimor
