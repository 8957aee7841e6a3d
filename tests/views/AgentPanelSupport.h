#pragma once
// Shared by the agent side's view tests: hook events for the scenario harness, a panel-like sheet to
// render a view on, light and dark side by side into the renders folder, and lookups of what a view
// shows.

#include "PelimorUI/kit/AgentRow.h"
#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RendersFolder.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

namespace pelimor::testing {

/// Sets ICU's default locale for one test and puts the old one back, so that lists are joined in
/// American English whatever the machine's locale.
class DefaultLocale {
public:
    explicit DefaultLocale(const char *id) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    icu::Locale saved_;
};

inline const QString rendersDir = QString::fromStdString(pelimor::testing::rendersFolder().string());

/// A hook body of `event` for `session`, working in `cwd` when given.
inline std::string hookBody(const std::string &event, const std::string &session, const std::string &cwd = {},
                            const std::string &extra = {}) {
    std::string body = R"({"hook_event_name":")" + event + R"(","session_id":")" + session + '"';
    if (!cwd.empty()) {
        body += R"(,"cwd":")" + cwd + '"';
    }
    if (!extra.empty()) {
        body += "," + extra;
    }
    return body + "}";
}

/// Hands a hook event to the controller as the listener would and lets the pass it asks for run.
inline void deliver(AppHarness &h, AgentKind agent, const std::string &body) {
    ASSERT_NE(h.listener(), nullptr);
    h.listener()->deliver(agent, body);
    h.runPending();
    h.advance(0.5);
}

/// The panel around a view: its background, and the mode card's surface when `inCard`.
class PanelSheet : public QWidget {
public:
    PanelSheet(QWidget *view, bool inCard) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        if (inCard) {
            auto *card = new Card(Card::panelRadius, this);
            auto *inside = new QVBoxLayout(card);
            inside->setContentsMargins(0, 0, 0, 0);
            view->setParent(card);
            inside->addWidget(view);
            column->addWidget(card);
        } else {
            view->setParent(this);
            column->addWidget(view);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

/// The panel's width.
inline constexpr qreal panelWidth = 340;

/// `view` on the panel sheet, light on the left and dark on the right, as "<name>.png" in the renders
/// folder. The view belongs to the sheet afterwards, which the caller gets back.
inline std::unique_ptr<PanelSheet> renderLightAndDark(QWidget *view, const QString &name,
                                                      bool inCard = true) {
    auto sheet = std::make_unique<PanelSheet>(view, inCard);
    const QImage light = PreviewRenderer::grab(sheet.get(), panelWidth, 2, ColorScheme::light);
    const QImage dark = PreviewRenderer::grab(sheet.get(), panelWidth, 2, ColorScheme::dark);
    EXPECT_FALSE(light.isNull());
    QImage both(light.width() * 2, std::max(light.height(), dark.height()),
                QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::white);
    {
        QPainter p(&both);
        QImage left = light, right = dark;
        left.setDevicePixelRatio(1);
        right.setDevicePixelRatio(1);
        p.drawImage(0, 0, left);
        p.drawImage(left.width(), 0, right);
    }
    QDir().mkpath(rendersDir + "/agents");
    EXPECT_TRUE(both.save(rendersDir + "/agents/" + name + ".png"));
    return sheet;
}

/// Drops the widgets a rebuild let go of.
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Every text shown inside `root`, rich text as plain, in the order the widgets were made.
inline QStringList shownTexts(QWidget *root) {
    settle();
    QStringList texts;
    // Labels, and the lines of agent rows, which draw their texts themselves; in the widgets' order.
    if (auto *row = qobject_cast<AgentRow *>(root)) {
        return row->lines();
    }
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        if (auto *row = qobject_cast<AgentRow *>(widget)) {
            texts << row->lines();
            continue;
        }
        auto *label = qobject_cast<QLabel *>(widget);
        if (label == nullptr) {
            continue;
        }
        if (label->textFormat() == Qt::RichText) {
            QTextDocument document;
            document.setHtml(label->text());
            texts << document.toPlainText();
        } else {
            texts << label->text();
        }
    }
    return texts;
}

inline bool shows(QWidget *root, const QString &text) {
    return shownTexts(root).contains(text);
}

/// The shown button whose text (or accessible name) is `text`; null when there is none.
inline QAbstractButton *buttonNamed(QWidget *root, const QString &text) {
    settle();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(root) && (button->text() == text || button->accessibleName() == text)) {
            return button;
        }
    }
    return nullptr;
}

} // namespace pelimor::testing
