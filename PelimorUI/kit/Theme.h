#pragma once
// The application's palette: every colour a view draws with, each a light and a dark value. Views
// resolve a colour where they draw (`Theme::ink.in(this)`), never keep the resolved value.

#include "PelimorCore/AgentKind.h"
#include "PelimorUI/kit/Color.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace pelimor {

/// The fill and outline of one note tone.
struct NoteColors {
    Color fill;
    Color border;

    bool operator==(const NoteColors &) const = default;
};

struct Theme {
    Theme() = delete;

    /// The accent green: switch track when on, the working dot, the prominent pill, done marks.
    static constexpr Color pomelix{0x3F6B2A, 0x86B85A};
    /// Text and marks on a `pomelix` fill.
    static constexpr Color onAccent{0xFFFFFF, 0x13190D};
    /// Symbols on tinted tiles.
    static constexpr Color pomelixDeep{0x2C4B1D, 0xA8D27F};
    /// Primary text.
    static constexpr Color ink{0x1C2016, 0xEEF0E6};
    /// Running text of notes, cards and steps; agent tile initials.
    static constexpr Color body{0x3A3F33, 0xCED2C3};
    /// Captions, details, section labels, times.
    static constexpr Color secondary{0x6B7062, 0x979C8B};
    static constexpr Color hairline{0xECECE4, 0x30332B};
    static constexpr Color cardBorder{0xE6E6DE, 0x34372E};
    /// Background of the panel, the main window's content and the welcome screen.
    static constexpr Color panel{0xFBFBF8, 0x191B16};
    /// Background of cards and of the plain pill button.
    static constexpr Color surface{0xFFFFFF, 0x24271F};
    static constexpr Color awakeWash{0xF3F5EA, 0x1F2618};
    static constexpr Color awakeLine{0xE7EBDA, 0x2B3422};
    static constexpr Color tile{0xF1F1EA, 0x2E3129};
    static constexpr Color danger{0x9B2F22, 0xEF8A78};
    static constexpr Color sidebar{0xF0F0F0, 0x20221D};
    static constexpr Color sidebarLine{0xDDDDDB, 0x2C2E28};
    static constexpr Color sidebarSelection{0xDCDCDA, 0x33362E};
    static constexpr Color sidebarIcon{0x5C6155, 0xA3A897};
    static constexpr Color titleBarLine{0xE4E4DE, 0x2C2E28};
    static constexpr Color legendSelected{0xEEF3DC, 0x263020};
    static constexpr Color lidTile{0xE6EDC9, 0x2E3A21};
    static constexpr Color legendSelectedBorder{0xD3DFB0, 0x465A2E};
    static constexpr Color segmentTrack{0xF0F0E9, 0x2A2D25};
    static constexpr Color segmentSelected{0xFFFFFF, 0x3C4036};
    static constexpr Color segmentText{0x4A4F43, 0xB8BCAE};
    static constexpr Color softFill{0xEDEFE3, 0x2E3229};
    static constexpr Color footerBar{0xF1F0E8, 0x1F211B};
    static constexpr Color stepCircle{0xECECE4, 0x3A3D34};
    static constexpr Color switchOff{0xDADAD2, 0x45483E};
    /// Background of the tray hint bubble.
    static constexpr Color tooltip{0x1C2016, 0x3A3E34};
    static constexpr Color knob{0xFFFFFF, 0xF2F2EC};
    static constexpr Color pillOutline{0xDCDCD2, 0x484B40};

    static constexpr NoteColors noteNeutral{{0xF7F7F2, 0x22241F}, {0xECECE4, 0x33362E}};
    static constexpr NoteColors noteAmber{{0xFCF6EE, 0x2B2418}, {0xF1E2CC, 0x4A3A22}};
    static constexpr NoteColors noteRed{{0xFCF3F1, 0x2D1E1B}, {0xF1D9D3, 0x4D2E28}};

    /// The one or two letters an agent tile shows.
    static QString initial(AgentKind agent);

    /// `from` moved towards `to` by `t` (0 gives `from`, 1 gives `to`), opaque.
    static QColor mix(const QColor &from, const QColor &to, qreal t);
    /// The keyboard focus ring on `widget`, opaque: the accent, which stands out 3:1 and more from
    /// every background of the palette in both appearances; on an accent fill (`onAccentFill` at
    /// least a half, as a fill slides in or out) the colour made to stand on the accent instead.
    static QColor focusRing(const QWidget *widget, qreal onAccentFill = 0);

    /// Width of the ring's band that lies on a control's own edge.
    static constexpr qreal focusRingWidth = 2;

    /// Draws the focus ring on the edge of the rounded rectangle `shape` (corner `radius`), inside
    /// it so that the widget's bounds clip nothing. On an accent fill the ring is two bands: the
    /// primary text colour on the edge, standing out from whatever lies behind the control, and the
    /// colour made to stand on the accent inside it, standing out from the fill.
    static void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &shape, qreal radius,
                               qreal onAccentFill = 0);
};

} // namespace pelimor
