#include "PelimorUI/window/MainWindowView.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/window/ActivityTab.h"
#include "PelimorUI/window/AgentsTab.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/GeneralTab.h"
#include "PelimorUI/window/HomeView.h"
#include "PelimorUI/window/LidClosedTab.h"
#include "PelimorUI/window/SidebarRow.h"
#include "PelimorUI/window/TitleBar.h"
#include "PelimorUI/window/UnderTitleBar.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace pelimor {

namespace {

/// A plain area in the window's background colour.
class PanelBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

QString titleOf(SettingsTab tab) {
    return QString::fromUtf8(std::string(title(tab)));
}

} // namespace

// MARK: - Sidebar

class MainWindowView::Sidebar : public QWidget {
public:
    Sidebar(MainWindowView &view, AppModel &model) : QWidget(&view) {
        setFixedWidth(sidebarWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(TitleBar::stripHeight);
        auto *rows = new QVBoxLayout;
        rows->setContentsMargins(10, 0, 10, 0);
        rows->setSpacing(2);
        for (const SettingsTab tab : model.sidebarTabs()) {
            auto *row = new SidebarRow(
                tab, false, false, [&model, tab] { model.setSettingsTab(tab); }, this);
            rows->addWidget(row);
            rows_.push_back(row);
        }
        column->addLayout(rows);
        column->addStretch(1);
        auto *footer = new QHBoxLayout;
        footer->setContentsMargins(12, 12, 12, 12);
        footer->setSpacing(8);
        logo = new PelimorLogo(false, 22, this);
        footer->addWidget(logo, 0, Qt::AlignVCenter);
        state = new ThemedText(QString(), Fonts::system(12), Theme::secondary, ThemedText::Shape::line, this);
        footer->addWidget(state, 1, Qt::AlignVCenter);
        column->addLayout(footer);
    }

    std::vector<SidebarRow *> rows_;
    PelimorLogo *logo = nullptr;
    ThemedText *state = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::sidebar.in(this));
        p.fillRect(QRect(width() - 1, 0, 1, height()), Theme::sidebarLine.in(this));
    }
};

// MARK: - Content area

/// The selected tab's placement filling the area, the title strip over its top and the error note
/// over its bottom centre.
class MainWindowView::ContentArea : public QWidget {
public:
    ContentArea(AppModel &model, QWidget *parent)
        : QWidget(parent), title(new TitleBar(QString(), false, this)), errorHolder(new QWidget(this)),
          error(new ErrorNote(model, errorHolder)) {
        auto *shadow = new QGraphicsDropShadowEffect(error);
        shadow->setColor(QColor(0, 0, 0, 20));
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 2);
        error->setGraphicsEffect(shadow);
        error->installEventFilter(this);
        QObject::connect(&model, &AppModel::errorChanged, this, [this] { place(); });
        // After the change of focus has run its course (a scroll area scrolls a control the Tab key
        // reached into view only once it has the focus).
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { keepFocusInSight(); }, Qt::QueuedConnection);
        });
    }

    void setPlacement(QWidget *widget) {
        if (placed) {
            // The change of tab may come from a button inside the old tab; let its handler return.
            placed->hide();
            placed->deleteLater();
        }
        placed = widget;
        placed->setParent(this);
        placed->show();
        place();
    }

    void place() {
        if (placed) {
            placed->setGeometry(rect());
            placed->lower();
        }
        title->setGeometry(0, 0, width(), TitleBar::stripHeight);
        title->raise();
        // The note decides itself whether it shows anything: hidden or empty, it takes no room and
        // no clicks.
        const int w = std::min(errorNoteMaxWidth, std::max(width() - 2 * margin, 0));
        const int h = error->hasHeightForWidth() ? error->heightForWidth(w) : error->sizeHint().height();
        const bool shown = !error->isHidden() && h > 0 && w > 0;
        // The note floats over the page's foot, so while it shows the page ends that much lower: its
        // last line can be scrolled up clear of the note, with the note's own space above it.
        giveRoomBelow(shown ? h + 2 * margin : 0);
        if (!shown) {
            errorHolder->hide();
            return;
        }
        errorHolder->setGeometry((width() - w) / 2, height() - margin - h, w, h);
        error->setGeometry(0, 0, w, h);
        errorHolder->show();
        errorHolder->raise();
        orderNoteAfterPage();
        // A note that comes over the control with the focus moves the page, not the note.
        QMetaObject::invokeMethod(
            this, [this] { keepFocusInSight(); }, Qt::QueuedConnection);
    }

    /// Puts the note's close button after the page's last stop in the Tab order, as it stands
    /// below the page. By the order of making it would come before the page (made anew at every
    /// change of tab) or after a page made before the error came.
    void orderNoteAfterPage() {
        if (!placed) {
            return;
        }
        QWidget *last = nullptr;
        for (QWidget *w = placed->nextInFocusChain(); w != placed; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && placed->isAncestorOf(w)) {
                last = w;
            }
        }
        if (last == nullptr) {
            return;
        }
        for (QWidget *stop : errorHolder->findChildren<QWidget *>()) {
            if (stop->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(last, stop);
                last = stop;
            }
        }
    }

    /// Scrolls the page so that the control with the focus lies between the title strip and the
    /// error note (or the area's foot): the page's own scroll area knows neither lies over it, and
    /// a control reached from outside the page (the sidebar, the note) is not scrolled to at all.
    void keepFocusInSight() {
        QWidget *focus = QApplication::focusWidget();
        if (!placed || focus == nullptr || !placed->isAncestorOf(focus) || !focus->isVisible() ||
            QGuiApplication::mouseButtons() != Qt::NoButton) {
            // A click puts the focus where the pointer is, in sight already; the page stays put.
            return;
        }
        QScrollArea *area = nullptr;
        for (QWidget *w = focus->parentWidget(); w != nullptr && w != this; w = w->parentWidget()) {
            if (auto *found = qobject_cast<QScrollArea *>(w);
                found != nullptr && found->widget() != nullptr && found->widget()->isAncestorOf(focus)) {
                area = found;
                break;
            }
        }
        if (area == nullptr) {
            return;
        }
        QWidget *viewport = area->viewport();
        constexpr int breathing = 8;
        const int clearTop = viewport->mapFrom(this, QPoint(0, TitleBar::stripHeight)).y() + breathing;
        const int foot = errorHolder->isVisible() ? errorHolder->geometry().top() - margin : height();
        const int clearBottom =
            std::min(viewport->mapFrom(this, QPoint(0, foot)).y(), viewport->height()) - breathing;
        const QRect target(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
        int by = 0;
        if (target.bottom() > clearBottom) {
            by = target.bottom() - clearBottom;
        }
        // A control taller than the clear band shows its top.
        if (target.top() - by < clearTop) {
            by = target.top() - clearTop;
        }
        if (by != 0) {
            QScrollBar *bar = area->verticalScrollBar();
            bar->setValue(bar->value() + by);
        }
    }

    /// Empty room of `room` points at the foot of the placed tab: on its scrolled page when it has
    /// one, otherwise below the tab, which then scrolls what it holds in less height.
    void giveRoomBelow(int room) {
        if (!placed) {
            return;
        }
        QWidget *foot = placed;
        if (auto *under = qobject_cast<UnderTitleBar *>(placed); under && under->chrome()) {
            foot = under->chrome()->scrollArea()->widget();
        }
        if (foot->contentsMargins().bottom() != room) {
            foot->setContentsMargins(0, 0, 0, room);
        }
    }

    /// The room around the note.
    static constexpr int margin = 16;

    TitleBar *title;
    QWidget *errorHolder;
    ErrorNote *error;
    QWidget *placed = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == error &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent ||
             event->type() == QEvent::HideToParent)) {
            // Placing shows or hides only the holder, never the note, so this cannot loop.
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        }
        return QWidget::eventFilter(watched, event);
    }
};

// MARK: - The view

MainWindowView::MainWindowView(AppModel &model, WindowRequests *windows, QWidget *parent)
    : QWidget(parent), model_(model), windows_(windows) {
    // No minimum size of the view's own: the window asks the window manager for its smallest size,
    // and a tiling one that gives less still gets a view laid out in the room it gave, the welcome
    // and the tabs scrolling what does not fit.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    working_ = new QWidget(this);
    auto *row = new QHBoxLayout(working_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(*this, model_);
    sidebar_->setParent(working_);
    row->addWidget(sidebar_);
    content_ = new ContentArea(model_, working_);
    row->addWidget(content_, 1);
    layout->addWidget(working_);

    applyAccent();
    // Tooltips are drawn by the toolkit in a window of their own, in one palette for the whole
    // application: the events that show one inside this window set it to this window's scheme.
    qApp->installEventFilter(this);
    showFace();
    showTab();
    refreshSidebar();
    refreshFooter();

    connect(&model_, &AppModel::showingWelcomeChanged, this, &MainWindowView::showFace);
    connect(&model_, &AppModel::settingsTabChanged, this, [this] {
        // A newly chosen tab starts with a clear title strip.
        setTitleScrolled(false);
        showTab();
        refreshSidebar();
        // The focus on a row no longer chosen moves to the chosen one, ring and all, so two rows
        // never look chosen.
        if (auto *focused = qobject_cast<SidebarRow *>(QApplication::focusWidget());
            focused != nullptr && focused->tab() != model_.settingsTab() && sidebar_->isAncestorOf(focused)) {
            if (SidebarRow *chosen = sidebarRow(model_.settingsTab())) {
                chosen->takeFocus(focused->ringShown());
            }
        }
    });
    for (auto signal : {&AppModel::hookRowsChanged, &AppModel::setupStatusChanged,
                        &AppModel::verifiedAgentsChanged, &AppModel::setupDismissedChanged}) {
        connect(&model_, signal, this, &MainWindowView::refreshSidebar);
    }
    connect(&model_, &AppModel::decisionChanged, this, &MainWindowView::refreshFooter);
    connect(&model_, &AppModel::keepAwakeRefusedChanged, this, &MainWindowView::refreshFooter);
}

bool MainWindowView::agentsBadge(const AppModel &model) {
    if (!model.pendingSetup().empty()) {
        return true;
    }
    return model.edition() != Edition::appStore && model.connectedCount() >= 1 &&
           !model.connectableRows().empty();
}

MainWindowView::Placement MainWindowView::placement(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::home:
        return {52, true};
    case SettingsTab::activity:
        return {40, false};
    case SettingsTab::agents:
    case SettingsTab::lidClosed:
    case SettingsTab::general:
        break;
    }
    return {40, true};
}

void MainWindowView::showWelcome() {
    model_.setShowingWelcome(true);
    if (windows_) {
        windows_->openSettings(model_.settingsTab());
    }
}

void MainWindowView::closeWelcome() {
    model_.setShowingWelcome(false);
    model_.setSettingsTab(SettingsTab::home);
    if (windows_) {
        windows_->showMenuBarHint();
    }
}

void MainWindowView::setTitleScrolled(bool scrolled) {
    if (titleScrolled_ == scrolled) {
        return;
    }
    titleScrolled_ = scrolled;
    content_->title->setScrolled(scrolled);
}

TitleBar *MainWindowView::titleBar() const {
    return content_->title;
}

const std::vector<SidebarRow *> &MainWindowView::sidebarRows() const {
    return sidebar_->rows_;
}

SidebarRow *MainWindowView::sidebarRow(SettingsTab tab) const {
    for (SidebarRow *row : sidebar_->rows_) {
        if (row->tab() == tab) {
            return row;
        }
    }
    return nullptr;
}

QString MainWindowView::footerText() const {
    return sidebar_->state->text();
}

PelimorLogo *MainWindowView::footerLogo() const {
    return sidebar_->logo;
}

void MainWindowView::showFace() {
    const bool welcome = model_.showingWelcome();
    if (welcome && !welcomeFace_) {
        // A fresh welcome each time it comes back, starting at its first step.
        auto *page = new PanelBackground;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, TitleBar::stripHeight, 0, 0);
        column->setSpacing(0);
        WindowRequests *windows = windows_;
        welcome_ = new OnboardingView(
            model_, [this] { closeWelcome(); },
            [windows] { return windows == nullptr || windows->trayShown(); }, page);
        column->addWidget(welcome_);
        // The welcome scrolls its steps itself and keeps its footer in view. In a window narrower
        // or shorter than the welcome can be, the whole of it scrolls, Done included.
        auto *face = new QScrollArea(this);
        face->setFrameShape(QFrame::NoFrame);
        face->setFocusPolicy(Qt::NoFocus);
        face->setWidgetResizable(true);
        face->viewport()->setAutoFillBackground(false);
        face->setWidget(page);
        page->setAutoFillBackground(false);
        welcomeFace_ = face;
        layout()->addWidget(welcomeFace_);
        // The welcome holds the focus itself, so Return reaches it as Done, and no step's control
        // wears a ring the keyboard did not put there; Tab goes on into the steps.
        working_->setVisible(false);
        welcome_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!welcome && welcomeFace_) {
        working_->setVisible(true);
        // The focus goes to the chosen tab's row, without a ring, not to whatever the chain holds
        // after the welcome.
        if (welcome_->isAncestorOf(QApplication::focusWidget()) || welcome_->hasFocus()) {
            if (SidebarRow *row = sidebarRow(model_.settingsTab())) {
                row->takeFocus(false);
            }
        }
        // The close operation runs inside the welcome's own handler; let it return first.
        welcomeFace_->hide();
        welcomeFace_->deleteLater();
        welcomeFace_ = nullptr;
        welcome_ = nullptr;
    }
    working_->setVisible(!welcome);
}

void MainWindowView::showTab() {
    const SettingsTab tab = model_.settingsTab();
    content_->title->setTitle(titleOf(tab));
    QWidget *view = nullptr;
    switch (tab) {
    case SettingsTab::home:
        view = new HomeView(model_, windows_);
        break;
    case SettingsTab::agents:
        view = new AgentsTab(model_);
        break;
    case SettingsTab::activity:
        view = new ActivityTab(model_);
        break;
    case SettingsTab::lidClosed:
        view = new LidClosedTab(model_);
        break;
    case SettingsTab::general:
        view = new GeneralTab(model_, [this] { showWelcome(); });
        break;
    }
    const Placement where = placement(tab);
    QWidget *placed = nullptr;
    if (where.tracked) {
        placed = new UnderTitleBar(Binding<bool>{[this] { return titleScrolled_; },
                                                 [this](bool scrolled) { setTitleScrolled(scrolled); }},
                                   where.top, view);
    } else {
        // Its table scrolls itself; the page scrolls only in a window too small for the tab.
        placed = new UnderTitleBar({}, where.top, view, UnderTitleBar::Tracking::systemScrollBars);
    }
    // A page replaced under the focus (a key on "See all", a change of tab from elsewhere) would
    // hand it to whatever comes next in the window; the chosen tab's row takes it, ring and all.
    QWidget *focus = QApplication::focusWidget();
    if (tabPlacement_ != nullptr && focus != nullptr && tabPlacement_->isAncestorOf(focus)) {
        if (SidebarRow *row = sidebarRow(tab)) {
            row->takeFocus(true);
        }
    }
    tabView_ = view;
    tabPlacement_ = placed;
    content_->setPlacement(placed);
}

void MainWindowView::applyAccent() {
    const QColor accent = Theme::pomelix.in(this);
    if (palette().color(QPalette::Highlight) == accent) {
        return;
    }
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, accent);
    tinted.setColor(QPalette::HighlightedText, Theme::onAccent.in(this));
    setPalette(tinted);
}

bool MainWindowView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        const auto *widget = static_cast<const QWidget *>(watched);
        if (widget->window() == window()) {
            FormStyle::applyToolTipPalette(colorSchemeOf(widget));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindowView::paintEvent(QPaintEvent *) {
    // The scheme can change without an event of its own; a repaint follows every change.
    applyAccent();
    // The desktop's scroll bars a page shows in a window smaller than it takes the scheme's
    // colours, not the desktop's light ones.
    const ColorScheme scheme = colorSchemeOf(this);
    for (QScrollBar *bar : findChildren<QScrollBar *>()) {
        FormStyle::keepPalette(bar, scheme);
    }
}

void MainWindowView::refreshSidebar() {
    const bool badge = agentsBadge(model_);
    for (SidebarRow *row : sidebar_->rows_) {
        row->setSelected(row->tab() == model_.settingsTab());
        row->setBadge(row->tab() == SettingsTab::agents && badge);
    }
}

void MainWindowView::refreshFooter() {
    const bool awake = model_.keptAwake();
    sidebar_->logo->setAwake(awake);
    sidebar_->state->setText(awake                       ? QStringLiteral("Awake")
                             : model_.keepAwakeRefused() ? QStringLiteral("Not kept awake")
                                                         : QStringLiteral("Sleeping normally"));
}

} // namespace pelimor
