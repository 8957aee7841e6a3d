/*
 * Builds a column of setup steps from their statuses. Each row has a StepMarker circle on the
 * left, which shows a check when the step is done and its number otherwise. Beside it is the
 * step's text, in the secondary colour once done. Below the text, only for a step not yet done
 * that carries a note, comes that note in amber.
 */
#include "PelimorUI/window/FinishingStepList.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/FormText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

namespace {

/// The amber of a step's note.
constexpr Color noteColor{0xB5651D, 0xE39A55};

/// A step's circle: a check mark when done, else its number. Decorative beside the step's text.
class StepMarker final : public QWidget {
public:
    StepMarker(int number, bool done, QWidget *parent) : QWidget(parent), number_(number), done_(done) {
        // Every marker gets the same fixed square, so the circles line up down the list whatever
        // the text beside them.
        setFixedSize(FinishingStepList::markerSide, FinishingStepList::markerSide);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush((done_ ? Theme::pomelix : Theme::stepCircle).in(this));
        p.drawEllipse(QRectF(rect()));
        if (done_) {
            // The check is an 8-pixel square centred in the circle by offsetting it half the
            // leftover width and height.
            const qreal side = 8;
            SystemSymbol::paint(p, u"checkmark",
                                QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                                Theme::onAccent.in(this), QFont::Bold);
            return;
        }
        p.setPen(Theme::body.in(this));
        p.setFont(Fonts::system(10, QFont::Bold));
        p.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool done_;
};

} // namespace

FinishingStepList::FinishingStepList(const std::vector<AgentSetupGuide::StepStatus> &steps, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rowSpacing);
    // Numbering counts every step, done or not, so the third step shows 3 even when the first two
    // show checks.
    int number = 0;
    for (const AgentSetupGuide::StepStatus &step : steps) {
        ++number;
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        // Top alignment keeps the marker beside the first line when the step's text takes several
        // lines.
        line->addWidget(new StepMarker(number, step.done, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new FormText(QString::fromStdString(step.step.text), Fonts::system(12),
                                      step.done ? Theme::secondary : Theme::body, true, this));
        if (!step.done && step.note) {
            texts->addWidget(new FormText(QString::fromStdString(*step.note),
                                          Fonts::system(11, QFont::Medium), noteColor, true, this));
        }
        // A stretch of 1 hands the text column all the width the marker leaves.
        line->addLayout(texts, 1);
        column->addLayout(line);
    }
}

} // namespace pelimor
