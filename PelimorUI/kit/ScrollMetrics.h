#pragma once
// Where a scrolled page is, in the terms the custom scroller draws with: how far it is scrolled down
// from its top, how far it can be, and which part of it is in view.

namespace pelimor {

struct ScrollMetrics {
    /// Points scrolled down from the top position (0 at the top).
    double offset = 0;
    /// The largest possible `offset`; 0 when everything fits.
    double maxOffset = 0;
    /// The visible part of the content's whole height, 0 to 1.
    double visibleFraction = 1;

    /// From a scroll area's geometry: the content's height and insets, the content offset (negative
    /// `topInset` at the top) and the height of the visible container.
    static ScrollMetrics measure(double contentHeight, double topInset, double bottomInset,
                                 double contentOffset, double containerHeight) {
        const double total = contentHeight + topInset + bottomInset;
        ScrollMetrics metrics;
        metrics.offset = contentOffset + topInset;
        metrics.maxOffset = total - containerHeight > 0 ? total - containerHeight : 0;
        metrics.visibleFraction =
            total <= 0 ? 1 : (containerHeight / total < 1 ? containerHeight / total : 1);
        return metrics;
    }

    bool operator==(const ScrollMetrics &) const = default;
};

} // namespace pelimor
