#include "PelimorUI/kit/Note.h"

#include "PelimorApp/AppModel.h"
#include "PelimorCore/util/ListText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelimor {

namespace {

// Shows or hides a note that comes and goes with the controller's state. A note without a parent
// yet is only hidden, never shown: shown, it would become a window of its own.
void showWhen(QWidget *widget, bool shown) {
    if (!shown) {
        widget->hide();
    } else if (widget->parentWidget() != nullptr) {
        widget->show();
    }
}

} // namespace

// MARK: - Note

Note::Note(Tone tone, const QString &text, QWidget *parent) : Note(tone, parent) {
    addItem(Note::text(text, this));
}

Note::Note(Tone tone, QWidget *parent) : Card(radius, colors(tone), parent), tone_(tone) {
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(12, 10, 12, 10);
    content_->setSpacing(8);
    // No alignment of the layout itself: an aligned layout is held to its size hint, which for a
    // text that wraps is its height at another width, and the last line of a note would be cut.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Note::addItem(QWidget *item) {
    item->setParent(this);
    content_->addWidget(item);
}

void Note::addLayout(QBoxLayout *layout) {
    content_->addLayout(layout);
}

NoteColors Note::colors(Tone tone) {
    switch (tone) {
    case Tone::neutral:
        return Theme::noteNeutral;
    case Tone::amber:
        return Theme::noteAmber;
    case Tone::red:
        return Theme::noteRed;
    }
    return Theme::noteNeutral;
}

QWidget *Note::text(const QString &text, QWidget *parent) {
    return new ThemedText(text, Fonts::system(12), Theme::body, ThemedText::Shape::wrap, parent);
}

// MARK: - ErrorNote

ErrorNote::ErrorNote(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &AppModel::errorChanged, this, &ErrorNote::refresh);
    refresh();
}

void ErrorNote::refresh() {
    if (note_ != nullptr) {
        note_->hide();
        note_->deleteLater();
        note_ = nullptr;
    }
    const auto &error = model_.error();
    // Without an error the note takes no space at all.
    showWhen(this, error.has_value());
    if (!error) {
        return;
    }
    auto *note = new Note(Note::Tone::red, this);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(Note::text(QString::fromStdString(error->message), note), 1, Qt::AlignTop);
    row->addSpacing(4);
    auto *dismiss = TextButton::symbol("xmark", 10, QFont::DemiBold, Theme::secondary, "Dismiss", note);
    dismiss->setToolTip("Dismiss");
    // The symbol sits centred in a 16 × 16 frame.
    auto *frame = new QVBoxLayout;
    frame->setContentsMargins(3, 3, 3, 3);
    frame->addItem(dismiss->layoutItem());
    row->addLayout(frame);
    row->setAlignment(frame, Qt::AlignTop);
    note->addLayout(row);
    connect(dismiss, &QAbstractButton::clicked, this, [this] { model_.setError(std::nullopt); });
    layout()->addWidget(note);
    note_ = note;
}

// MARK: - OtherKeepAwakeNote

OtherKeepAwakeNote::OtherKeepAwakeNote(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &AppModel::otherKeepAwakeChanged, this, &OtherKeepAwakeNote::refresh);
    refresh();
}

QString OtherKeepAwakeNote::sentence(const std::vector<std::string> &appNames) {
    return QString::fromStdString(ListText::joined(appNames)) + (appNames.size() == 1 ? " is" : " are") +
           " keeping it awake, so it stays on even when Pelimor lets it sleep.";
}

void OtherKeepAwakeNote::refresh() {
    if (note_ != nullptr) {
        note_->hide();
        note_->deleteLater();
        note_ = nullptr;
    }
    const auto &apps = model_.otherKeepAwake();
    showWhen(this, !apps.empty());
    if (apps.empty()) {
        return;
    }
    auto *note = new Note(Note::Tone::neutral, this);
    note->addItem(new ThemedText("Your computer won't sleep on its own", Fonts::system(12, QFont::DemiBold),
                                 Theme::ink, ThemedText::Shape::wrap));
    std::vector<std::string> names;
    for (const auto &app : apps) {
        names.push_back(app.appName);
    }
    note->addItem(Note::text(sentence(names)));
    for (const auto &app : apps) {
        if (app.hint) {
            note->addItem(new ThemedText(QString::fromStdString(*app.hint), Fonts::system(11, QFont::Medium),
                                         Theme::secondary, ThemedText::Shape::wrap));
        }
    }
    layout()->addWidget(note);
    note_ = note;
}

} // namespace pelimor
