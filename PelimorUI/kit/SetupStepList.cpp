/*
 * Lays out setup steps as rows, each a painted numbered or ticked circle beside wrapping text,
 * with an orange note under an unfinished step when one is given. The rows are built once in the
 * constructor from the steps passed in.
 */
#include "PelimorUI/kit/SetupStepList.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

// This is the same colour pair `StatusDot` uses for the needs-you status.
const Color SetupStepList::noteColor{0xB5651D, 0xE39A55};

namespace {

// The step's circle: a tick on green once done, its number on grey before.
class StepMarker : public QWidget {
public:
    StepMarker(int number, bool done, QWidget *parent) : QWidget(parent), number_(number), done_(done) {
        // The circle has a fixed 17 by 17 size; the row aligns it to the top, so it stays beside
        // the first line of wrapped text.
        setFixedSize(17, 17);
        KitAccessibility::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        p.setPen(Qt::NoPen);
        p.setBrush((done_ ? Theme::pomelix : Theme::stepCircle).in(this));
        p.drawEllipse(box);
        if (done_) {
            // The tick is painted in an 8 by 8 box centred on the circle.
            const QRectF tick(box.center().x() - 4, box.center().y() - 4, 8, 8);
            SystemSymbol::paint(p, u"checkmark", tick, Theme::onAccent.in(this), QFont::Bold);
        } else {
            p.setPen(Theme::body.in(this));
            p.setFont(Fonts::system(10, QFont::Bold));
            p.drawText(box, Qt::AlignCenter, QString::number(number_));
        }
    }

private:
    int number_;
    bool done_;
};

} // namespace

SetupStepList::SetupStepList(std::vector<AgentSetupGuide::StepStatus> steps, QWidget *parent)
    : QWidget(parent), steps_(std::move(steps)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Markers count from 1, so the step at index 0 shows 1.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const auto &status = steps_[i];
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new StepMarker(static_cast<int>(i) + 1, status.done, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new ThemedText(QString::fromStdString(status.step.text), Fonts::system(12),
                                        status.done ? Theme::secondary : Theme::body, ThemedText::Shape::wrap,
                                        this));
        // A note shows only under a step still to do; a done step's note is not shown.
        if (!status.done && status.note) {
            texts->addWidget(new ThemedText(QString::fromStdString(*status.note),
                                            Fonts::system(11, QFont::Medium), noteColor,
                                            ThemedText::Shape::wrap, this));
        }
        // The text column takes stretch 1, so it fills the row's spare width and wraps, while the
        // marker keeps its 17.
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
}

} // namespace pelimor
