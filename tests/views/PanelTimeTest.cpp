// A time field writes times in the same style as the panel's texts.

#include "PelimorUI/kit/PanelTime.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(PanelTime, IcuTimePatternsBecomeTheSameQtTimeFormats) {
    const struct {
        const char *icu;
        const char *qt;
    } cases[] = {
        {"HH:mm", "HH:mm"},
        {"H:mm", "H:mm"},
        {"h:mm a", "h:mm AP"},
        {"h:mm\u202Fa", "h:mm\u202FAP"}, // ICU 72 puts a narrow no-break space before the day period
        {"a h:mm", "AP h:mm"},
        {"ah:mm", "APh:mm"},
        {"K:mm aaaa", "h:mm AP"},
        {"HH 'h' mm", "HH 'h' mm"}, // a quoted literal is kept as it is
        {"h.mm", "H.mm"},           // "h" without a day period would read 0–23 in Qt anyway
        {"B h:mm", "AP h:mm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.icu);
        EXPECT_EQ(PanelTime::qtTimeFormat(QString::fromUtf8(c.icu)), QString::fromUtf8(c.qt));
    }
}
