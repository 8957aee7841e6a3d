#include "PelimorUI/panel/MenuView.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/AgentSection.h"
#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/DrawnSpace.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/LidOption.h"
#include "PelimorUI/kit/LidSummaryCard.h"
#include "PelimorUI/kit/ManualSection.h"
#include "PelimorUI/kit/MenuHeader.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/SectionCaption.h"
#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/WheelGuard.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/panel/MenuPanel.h"
#include "PelimorUI/panel/MenuPanelSizer.h"
#include "PelimorUI/panel/UpdateAvailableRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pelimor {

namespace {

// A hairline across a column, `inset` in from either side. It is a 1-high space in the column's
// layout that the column's widget draws over, so the line needs no widget of its own.
class Hairline {
public:
    explicit Hairline(int inset)
        : space_(new DrawnSpace(0, 1, QSizePolicy::Preferred, QSizePolicy::Fixed)), inset_(inset) {}

    /// The space to add to the column; the column's layout owns it.
    QSpacerItem *space() const { return space_; }
    /// Draws the line on the column's widget `on`.
    void paint(QWidget *on) const {
        QPainter(on).fillRect(space_->geometry().adjusted(inset_, 0, -inset_, 0), Theme::hairline.in(on));
    }

private:
    QSpacerItem *space_;
    int inset_;
};

// The column on the panel's background, with the hairline above the footer.
class Column : public QWidget {
public:
    Column() : divider_(0) {}

    QSpacerItem *divider() const { return divider_.space(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), Theme::panel.in(this));
        divider_.paint(this);
    }

private:
    Hairline divider_;
};

// The KEEP AWAKE card, with the hairline between its two modes.
class ModeCard : public Card {
public:
    ModeCard() : Card(Card::panelRadius), divider_(14) {}

    QSpacerItem *divider() const { return divider_.space(); }

protected:
    void paintEvent(QPaintEvent *event) override {
        Card::paintEvent(event);
        divider_.paint(this);
    }

private:
    Hairline divider_;
};

// An item's outer padding, as a layout rather than a widget of its own: one widget fewer to show,
// lay out and paint per item. It takes no room while its item is hidden, so a hidden item leaves no
// padding behind (a box layout would keep its margins), and it keeps nothing cached: it asks its
// item afresh, so the column measures a changed item right before anything is laid out again.
class Padding : public QLayout {
public:
    Padding(QWidget *item, int left, int top, int right, int bottom) {
        setContentsMargins(left, top, right, bottom);
        addWidget(item);
    }
    ~Padding() override { delete item_; }

    void addItem(QLayoutItem *item) override {
        Q_ASSERT(!item_);
        item_ = item;
    }
    int count() const override { return item_ ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
    QLayoutItem *takeAt(int index) override {
        if (index != 0 || !item_) {
            return nullptr;
        }
        return std::exchange(item_, nullptr);
    }

    QSize sizeHint() const override { return padded(item_ ? item_->sizeHint() : QSize()); }
    QSize minimumSize() const override { return padded(item_ ? item_->minimumSize() : QSize()); }
    // Unbounded, so the column alone decides the room; the item keeps its own limits inside it.
    QSize maximumSize() const override {
        return isEmpty() ? QSize(0, 0) : QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX);
    }
    Qt::Orientations expandingDirections() const override {
        return item_ ? item_->expandingDirections() : Qt::Orientations();
    }
    bool hasHeightForWidth() const override { return !isEmpty() && item_->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return item_->heightForWidth(width - m.left() - m.right()) + m.top() + m.bottom();
    }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        if (!isEmpty()) {
            item_->setGeometry(rect.marginsRemoved(contentsMargins()));
        }
    }

private:
    QSize padded(QSize size) const {
        if (isEmpty()) {
            return {0, 0};
        }
        const QMargins m = contentsMargins();
        return size.expandedTo(QSize(0, 0)) + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

    QLayoutItem *item_ = nullptr;
};

} // namespace

static_assert(MenuView::scrollGutter ==
                  SettingsScrollChrome::scrollerTrailing + SettingsScroller::columnWidth,
              "the gutter holds the bar and its room from the panel's edge");

MenuView::MenuView(AppModel &model, WindowRequests *windows, bool sizesWindow, QWidget *parent)
    : QWidget(parent), model_(model), windows_(windows), sizesWindow_(sizesWindow) {
    setObjectName(QStringLiteral("MenuView"));
    WheelGuard::install();
    auto *column = new Column;
    content_ = column;
    content_->setFixedWidth(columnWidth);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    place("header", new MenuHeader(model_, false), 0, 0, 0, 0);
    lidSummary_ = place("lidSummary", new LidSummaryCard(model_), 12, 0, 12, 12);
    otherKeepAwake_ = place("otherKeepAwake", new OtherKeepAwakeNote(model_), 12, 0, 12, 12);
    place("keepAwake", new SectionCaption(QStringLiteral("Keep awake")), 16, 4, 16, 8);

    auto *modes = new ModeCard;
    auto *modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(0);
    modeColumn->addWidget(new ManualSection(model_, modes));
    modeColumn->addItem(modes->divider());
    agents_ = new AgentSection(model_, windows_, modes);
    modeColumn->addWidget(agents_);
    modes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    place("modeCard", modes, 12, 0, 12, 0);

    place("lidLabel", new LidSectionLabel(11), 16, 14, 16, 8);
    place("lidOption", new LidOption(model_, windows_, false), 12, 0, 12, 0);
    place("screen", new SectionCaption(QStringLiteral("Screen")), 16, 14, 16, 8);
    place("screenOption", new ScreenOption(model_), 12, 0, 12, 12);
    error_ = place("error", new ErrorNote(model_), 12, 0, 12, 12);
    otherEdition_ =
        place("otherEdition",
              new Note(Note::Tone::amber,
                       QStringLiteral("Another copy of Pelimor is on this computer. Use one at a time: "
                                      "quit the other one and delete it.")),
              12, 0, 12, 12);
    update_ = new UpdateAvailableRow(QString(), [this] { installUpdate(); });
    place("update", update_, 12, 0, 12, 12);
    column_->addItem(column->divider());
    items_.push_back({"divider", nullptr});

    // The footer's buttons lie straight on the column, in a row of their own; the first one stands
    // for the row in `shownItems`.
    auto *footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(16, 11, 16, 11);
    footerRow->setSpacing(18);
    const QFont footerFont = Fonts::system(12);
    auto *open = new TextButton(QStringLiteral("Open Pelimor"), footerFont, Theme::body, content_);
    auto *settings = new TextButton(QStringLiteral("Settings"), footerFont, Theme::body, content_);
    auto *quit = new TextButton(QStringLiteral("Quit"), footerFont, Theme::body, content_);
    footerRow->addItem(open->layoutItem());
    footerRow->addItem(settings->layoutItem());
    footerRow->addStretch(1);
    footerRow->addItem(quit->layoutItem());
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (windows_) {
            windows_->openSettings(SettingsTab::home);
        }
    });
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (windows_) {
            windows_->openSettings(SettingsTab::general);
        }
    });
    connect(quit, &QAbstractButton::clicked, this, [this] { model_.quit(); });
    column_->addLayout(footerRow);
    items_.push_back({"footer", open});

    for (auto changed :
         {&AppModel::lidSummaryChanged, &AppModel::decisionChanged, &AppModel::otherKeepAwakeChanged,
          &AppModel::errorChanged, &AppModel::otherEditionInstalledChanged, &AppModel::pendingUpdateChanged,
          &AppModel::evaluated}) {
        connect(&model_, changed, this, &MenuView::refreshItems);
    }
    refreshItems();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!sizesWindow_) {
        outer->addWidget(content_);
        setFixedWidth(columnWidth);
        return;
    }

    // The column sits straight in the panel while it fits; a scroll area takes it only when the
    // content is taller than the screen allows (see `remeasure`).
    outer->addWidget(content_);
    setFixedWidth(columnWidth);

    sizer_ = new MenuPanelSizer(this);
    dismiss_ = [this] {
        if (QWidget *top = window(); top && top != this) {
            top->hide();
        }
    };
    connect(&MenuPanelCloseRequest::center(), &MenuPanelCloseRequest::posted, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    content_->installEventFilter(this);
    remeasure();
}

QWidget *MenuView::place(const char *name, QWidget *item, int left, int top, int right, int bottom) {
    item->setParent(content_);
    column_->addLayout(new Padding(item, left, top, right, bottom));
    items_.push_back({name, item});
    return item;
}

void MenuView::refreshItems() {
    lidSummary_->setVisible(model_.lidSummary().has_value());
    otherKeepAwake_->setVisible(!model_.decision().keepAwake && !model_.otherKeepAwake().empty());
    error_->setVisible(model_.error().has_value());
    otherEdition_->setVisible(model_.otherEditionInstalled() && !model_.previewFrozen());
    update_->setVisible(model_.pendingUpdate().has_value());
    if (model_.pendingUpdate()) {
        update_->setVersion(QString::fromStdString(*model_.pendingUpdate()));
    }
}

void MenuView::installUpdate() {
    MenuPanel::close(&model_.queue());
    if (const auto &updater = model_.updater()) {
        updater->checkForUpdates();
    }
}

QStringList MenuView::shownItems() const {
    QStringList names;
    for (const auto &[name, item] : items_) {
        if (item == nullptr || !item->isHidden()) {
            names << QString::fromLatin1(name);
        }
    }
    return names;
}

qreal MenuView::maximumHeight(std::optional<qreal> visibleHeight) {
    if (!visibleHeight) {
        return 776;
    }
    const qreal height = *visibleHeight - 24;
    return height >= 300 ? height : 300;
}

qreal MenuView::panelHeight(qreal contentHeight, qreal maximum) {
    return std::min(std::max<qreal>(contentHeight, 1), maximum);
}

void MenuView::remeasure() {
    // Changes while the panel was closed are shown now, and the panel is sized for them.
    agents_->bringUpToDate();
    measure();
}

void MenuView::measure() {
    if (!sizesWindow_) {
        return;
    }
    ++measures_;
    column_->activate();
    contentHeight_ = column_->hasHeightForWidth() ? column_->totalHeightForWidth(columnWidth)
                                                  : column_->totalSizeHint().height();
    // The screen the panel opens on, which the host moves it to before it measures.
    const QScreen *screen = this->screen();
    const qreal maximum =
        maximumHeight(screen ? std::optional<qreal>(screen->availableGeometry().height()) : std::nullopt);
    const qreal height = panelHeight(contentHeight_, maximum);
    const bool moves = scrolls(contentHeight_, maximum);
    // Moving the column into or out of the scroll area takes the focus from the field in it; the
    // field that was clicked, whose hint line made the column too tall to fit, keeps it.
    const WheelGuard::KeepFocus keep(moves != (scroll_ != nullptr) ? content_ : nullptr);
    if (moves && !scroll_) {
        layout()->removeWidget(content_);
        // The bar is the main window's slim scroller, drawn in the look in force, in a gutter of its
        // own beside the column: the cards keep their margin from it as from the panel's other edge.
        content_->setFixedWidth(columnWidth - scrollGutter);
        scroll_ = new SettingsScrollChrome({}, 0, content_, this, SettingsScrollChrome::scrollerBottom);
        scroll_->setFixedWidth(columnWidth);
        layout()->addWidget(scroll_);
        content_->show();
        scroll_->show();
    } else if (!moves && scroll_) {
        // Leaving its page takes the column out of the page's layout as well.
        content_->setParent(this);
        content_->setFixedWidth(columnWidth);
        delete scroll_;
        scroll_ = nullptr;
        layout()->addWidget(content_);
        content_->show();
    }
    const int shown = static_cast<int>(std::ceil(height));
    if (scroll_) {
        scroll_->setFixedHeight(shown);
    }
    panelHeight_ = shown;
    updateGeometry();
    AppModel *model = &model_;
    sizer_->update(
        contentHeight_ > 0 ? std::ceil(height) : 0, [model] { model->setHeldGlyph(model->menuBarGlyph()); },
        [model] { model->setHeldGlyph(std::nullopt); });
}

bool MenuView::eventFilter(QObject *watched, QEvent *event) {
    // The open panel follows its content at once; a hidden one is measured when it opens
    // (`remeasure`), however often its content changed meanwhile.
    if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible()) {
        measure();
    }
    return QWidget::eventFilter(watched, event);
}

QScrollArea *MenuView::scrollArea() const {
    return scroll_ ? scroll_->scrollArea() : nullptr;
}

QSize MenuView::sizeHint() const {
    if (sizesWindow_) {
        return {columnWidth, panelHeight_};
    }
    return {columnWidth, heightForWidth(columnWidth)};
}

bool MenuView::hasHeightForWidth() const {
    return !sizesWindow_;
}

int MenuView::heightForWidth(int) const {
    if (sizesWindow_) {
        return sizeHint().height();
    }
    return column_->hasHeightForWidth() ? column_->totalHeightForWidth(columnWidth)
                                        : column_->totalSizeHint().height();
}

} // namespace pelimor
