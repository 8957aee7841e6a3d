#pragma once
// Notes: small cards in a tone that tell the user something the panel's rows cannot. A note stacks
// its content top to bottom, 8 apart, inside 12 of padding left and right and 10 above and below;
// it takes the full width offered and is as high as its content needs.

#include "PelimorUI/kit/Card.h"

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace pelimor {

class AppModel;

/// A card in one of the three tones holding a stack of texts and buttons.
class Note : public Card {
    Q_OBJECT
public:
    enum class Tone { neutral, amber, red };

    /// A note holding one text in the note's default style (12 regular, body colour), wrapping.
    Note(Tone tone, const QString &text, QWidget *parent = nullptr);
    /// An empty note; add its content with `addItem` and `addLayout`.
    explicit Note(Tone tone, QWidget *parent = nullptr);

    Tone tone() const { return tone_; }

    void addItem(QWidget *item);
    void addLayout(QBoxLayout *layout);
    QVBoxLayout *content() const { return content_; }

    static NoteColors colors(Tone tone);
    /// The default text of a note's content: 12 regular in the body colour, wrapping.
    static QWidget *text(const QString &text, QWidget *parent = nullptr);

    static constexpr qreal radius = 9;

private:
    Tone tone_;
    QVBoxLayout *content_;
};

/// The controller's error, nothing while there is none.
class ErrorNote : public QWidget {
    Q_OBJECT
public:
    ErrorNote(AppModel &model, QWidget *parent = nullptr);

private:
    void refresh();

    AppModel &model_;
    QWidget *note_ = nullptr;
};

/// Other applications that keep the computer awake, shown while the decision does not; nothing while
/// there are none.
class OtherKeepAwakeNote : public QWidget {
    Q_OBJECT
public:
    OtherKeepAwakeNote(AppModel &model, QWidget *parent = nullptr);

    /// "Zed is keeping it awake, …" with the names joined as a list in the user's language.
    static QString sentence(const std::vector<std::string> &appNames);

private:
    void refresh();

    AppModel &model_;
    QWidget *note_ = nullptr;
};

} // namespace pelimor
