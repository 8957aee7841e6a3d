#pragma once
// The look the settings forms share: text sizes, the spacing of grouped sections, and the palette
// that gives the toolkit's own controls (pop-up menus, the slider, push buttons) the application's
// colours in the light or dark scheme.

#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/ColorScheme.h"

#include <QFont>

class QWidget;

namespace pelimor {

struct FormStyle {
    FormStyle() = delete;

    /// The forms' default text.
    static constexpr qreal bodySize = 13;
    /// Explanations and error texts inside rows.
    static constexpr qreal calloutSize = 12;
    /// Hints under titles and footnotes under sections.
    static constexpr qreal captionSize = 11;

    static QFont body(QFont::Weight weight = QFont::Normal);
    static QFont callout(QFont::Weight weight = QFont::Normal);
    static QFont caption(QFont::Weight weight = QFont::Normal);

    /// Space between the tab's edges and its groups.
    static constexpr int pageMargin = 20;
    /// The form's own room above its first section, below the room the window keeps for its title
    /// strip: without it the first section's title would sit under the strip's bottom edge.
    static constexpr int pageTop = 20;
    /// Space under the last group, so the page does not end flush with the window.
    static constexpr int pageBottom = 24;
    static constexpr int sectionSpacing = 20;
    /// Between a section's title, its group and its footnote.
    static constexpr int sectionInnerSpacing = 6;
    /// Titles and footnotes line up with the rows' content.
    static constexpr int captionInset = 10;
    static constexpr int rowHorizontalPadding = 12;
    static constexpr int rowVerticalPadding = 9;
    static constexpr qreal groupRadius = 10;
    /// Between a row's label and its control.
    static constexpr int rowSpacing = 12;

    /// The toolkit's label colour for secondary text, where a form asks for it rather than the
    /// palette's own secondary colour.
    static constexpr Color platformSecondary{0x808080, 0x8C8C8C};

    /// Where a page notes the scheme a control's palette was made for; cleared when the palette must
    /// be made again.
    static constexpr const char *paletteSchemeProperty = "pelimorPaletteScheme";

    /// Marks a push button as the one action a form wants taken: accent-filled.
    static void setProminent(QWidget *button, bool prominent);
    /// Gives `control` the palette of `scheme` (the accent fill for a prominent button).
    static void applyPalette(QWidget *control, ColorScheme scheme);
    /// `applyPalette` unless `control` already has the palette of `scheme` from it.
    static void keepPalette(QWidget *control, ColorScheme scheme);
    /// Gives the toolkit's tooltips the colours of `scheme`. They are drawn with one palette of
    /// their own for the whole application, not their widget's, so the window sets it before one shows.
    static void applyToolTipPalette(ColorScheme scheme);
};

} // namespace pelimor
