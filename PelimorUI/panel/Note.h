#pragma once
// Notes: small cards in a tone that tell the user something the panel's rows cannot.

#include <QWidget>

namespace pelimor {

class AppModel;

/// The controller's error, nothing while there is none.
class ErrorNote : public QWidget {
public:
    ErrorNote(AppModel &model, QWidget *parent = nullptr);
};

/// Other applications that keep the computer awake, shown while the decision does not.
class OtherKeepAwakeNote : public QWidget {
public:
    OtherKeepAwakeNote(AppModel &model, QWidget *parent = nullptr);
};

/// A card in one of the three tones with text that wraps.
class Note : public QWidget {
public:
    enum class Tone { neutral, amber, red };
    Note(Tone tone, const QString &text, QWidget *parent = nullptr);
};

} // namespace pelimor
