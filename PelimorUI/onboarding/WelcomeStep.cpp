/*
 * Lays out a step card as a row: the Marker circle, a column of title and detail that takes the
 * spare width, and an optional action at the trailing edge. The setters pass through to the marker
 * and texts, and the getters read back from them. The card keeps no state of its own except the
 * action pointer.
 */
#include "PelimorUI/onboarding/WelcomeStep.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

/// The step's number in a grey circle, or a check mark in a green one once the step is done.
class WelcomeStep::Marker : public QWidget {
public:
    explicit Marker(int number, QWidget *parent) : QWidget(parent), number_(number) {
        setFixedSize(markerSize, markerSize);
        // The card's accessible name is set to the title, so the marker is hidden from assistive
        // tools.
        KitAccessibility::markDecorative(this);
    }

    void setNumber(int number) {
        if (number_ != number) {
            number_ = number;
            update();
        }
    }
    void setDone(bool done) {
        if (done_ != done) {
            done_ = done;
            update();
        }
    }
    int number() const { return number_; }
    bool done() const { return done_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, markerSize, markerSize);
        p.setPen(Qt::NoPen);
        p.setBrush((done_ ? Theme::pomelix : Theme::stepCircle).in(this));
        p.drawEllipse(circle);
        if (done_) {
            // A 12 px check is centred in the circle: with markerSize 28 the centre is 14, so the
            // mark spans 8 to 20 on each axis.
            const QRectF mark(circle.center().x() - 6, circle.center().y() - 6, 12, 12);
            SystemSymbol::paint(p, u"checkmark", mark, Theme::onAccent.in(this), QFont::Bold);
            return;
        }
        p.setFont(Fonts::system(13, QFont::Bold));
        p.setPen(Theme::body.in(this));
        p.drawText(circle, Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool done_ = false;
};

// The card's frame uses the theme's surface fill and hairline edge at the step radius.
WelcomeStep::WelcomeStep(int number, const QString &title, QWidget *action, QWidget *parent)
    : Card(radius, NoteColors{Theme::surface, Theme::hairline}, parent), marker_(new Marker(number, this)),
      title_(new ThemedText(title, Fonts::system(13, QFont::DemiBold), Theme::ink, ThemedText::Shape::wrap,
                            this)),
      detail_(new ThemedText(QString(), Fonts::system(12), Theme::secondary, ThemedText::Shape::wrap, this)),
      row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(padding, padding, padding, padding);
    row_->setSpacing(spacing);
    row_->addWidget(marker_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Beside a taller action the texts share its height, each centred in its part.
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    detail_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    // Only the texts stretch, so the marker and the action keep their own widths.
    row_->addLayout(texts, 1);
    setAction(action);
    setAccessibleName(title);
}

void WelcomeStep::setNumber(int number) {
    marker_->setNumber(number);
}

void WelcomeStep::setDone(bool done) {
    marker_->setDone(done);
}

void WelcomeStep::setDetail(const QString &detail) {
    if (detail_->text() != detail) {
        detail_->setText(detail);
    }
}

void WelcomeStep::setAction(QWidget *action) {
    if (action_ == action) {
        return;
    }
    // The card owns its action: the previous one leaves the layout and is deleted later, so a
    // caller must not keep using it. Passing the current action again returns above and deletes
    // nothing.
    if (action_ != nullptr) {
        row_->removeWidget(action_);
        action_->deleteLater();
    }
    action_ = action;
    if (action_ != nullptr) {
        // Reparenting to the card makes Qt delete the action together with the card.
        action_->setParent(this);
        row_->addWidget(action_, 0, Qt::AlignVCenter);
        action_->show();
    }
}

int WelcomeStep::number() const {
    return marker_->number();
}

bool WelcomeStep::isDone() const {
    return marker_->done();
}

QString WelcomeStep::title() const {
    return title_->text();
}

QString WelcomeStep::detail() const {
    return detail_->text();
}

} // namespace pelimor
