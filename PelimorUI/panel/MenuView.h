#pragma once
// The panel's content: header, lid summary, the "KEEP AWAKE" card with both modes, the lid and
// screen options, the notes, the update row and the footer, one column 340 wide in a fixed order
// under fixed conditions.
//
// In the tray panel (`sizesWindow`) the column sits in a scroll area as tall as the content but
// never taller than the screen allows, sizes its window to that height, holds the tray glyph while
// its window is active and closes on the panel's close request. Without it (previews) the view is
// just the column at its natural height.

#include <QWidget>
#ifndef Q_MOC_RUN
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#endif

class QScrollArea;
class QVBoxLayout;

namespace pelimor {

class AgentSection;
class AppModel;
class MenuPanelSizer;
class SettingsScrollChrome;
class UpdateAvailableRow;
class WindowRequests;

class MenuView : public QWidget {
    Q_OBJECT
public:
    MenuView(AppModel &model, WindowRequests *windows, bool sizesWindow, QWidget *parent = nullptr);

    static constexpr int columnWidth = 340;

    /// The tallest the panel may be on a screen whose free area is `visibleHeight` high: 24 less,
    /// but at least 300; 776 without a screen.
    static qreal maximumHeight(std::optional<qreal> visibleHeight);
    /// The panel's height for content of `contentHeight`: at least 1, at most `maximum`.
    static qreal panelHeight(qreal contentHeight, qreal maximum);
    /// Whether the scroll area shows its indicator and lets the content move: only when it is
    /// taller than the panel may be.
    static bool scrolls(qreal contentHeight, qreal maximum) { return contentHeight > maximum; }

    /// The host's action that closes the panel; by default the window is hidden.
    void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

    /// Brings the content up to date, measures it again and sizes the scroll area and the window
    /// (tray panel only): the host's step before showing the panel.
    void remeasure();
    qreal contentHeight() const { return contentHeight_; }
    /// How many times the content was measured (tray panel only). A hidden panel is measured only
    /// when it opens: the content changes with every hook event, and laying out a panel no one sees
    /// at each change would cost for nothing.
    int measures() const { return measures_; }
    /// The content column.
    QWidget *content() const { return content_; }
    /// Null while the content fits (and for a preview): the scroll area holds it only when it
    /// must scroll.
    QScrollArea *scrollArea() const;
    /// The room the bar takes beside the column while the panel scrolls.
    static constexpr int scrollGutter = 14;
    MenuPanelSizer *sizer() const { return sizer_; }

    /// The names of the items shown, top to bottom: "header", "lidSummary", "otherKeepAwake",
    /// "keepAwake", "modeCard", "lidLabel", "lidOption", "screen", "screenOption", "error",
    /// "otherEdition", "update", "divider", "footer".
    QStringList shownItems() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Places `item` in the column with the item's outer padding; hiding `item` drops the padding.
    QWidget *place(const char *name, QWidget *item, int left, int top, int right, int bottom);
    void refreshItems();
    void installUpdate();
    /// Measures the content as it is; a section left stale while the panel was closed stays so.
    void measure();

    AppModel &model_;
    WindowRequests *windows_;
    const bool sizesWindow_;
    std::function<void()> dismiss_;
    QWidget *content_;
    QVBoxLayout *column_;
    SettingsScrollChrome *scroll_ = nullptr;
    MenuPanelSizer *sizer_ = nullptr;
    qreal contentHeight_ = 0;
    int measures_ = 0;
    int panelHeight_ = 1;

    QWidget *lidSummary_ = nullptr;
    QWidget *otherKeepAwake_ = nullptr;
    QWidget *error_ = nullptr;
    QWidget *otherEdition_ = nullptr;
    UpdateAvailableRow *update_ = nullptr;
    AgentSection *agents_ = nullptr;
    // The column's items in order, each with its name for `shownItems`; the divider, drawn by the
    // column itself, has no widget and is always there.
    std::vector<std::pair<const char *, QWidget *>> items_;
};

} // namespace pelimor
