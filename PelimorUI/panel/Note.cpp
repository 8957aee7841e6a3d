/*
 * Constructs the error, other-keep-awake and toned note widgets as plain widgets under their
 * parents.
 */
#include "PelimorUI/panel/Note.h"

namespace pelimor {

ErrorNote::ErrorNote(AppModel &, QWidget *parent) : QWidget(parent) {}

OtherKeepAwakeNote::OtherKeepAwakeNote(AppModel &, QWidget *parent) : QWidget(parent) {}

Note::Note(Tone, const QString &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
