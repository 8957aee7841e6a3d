#pragma once
// The page a settings tab draws on: `Theme.panel` behind a column of sections, with the tab's
// margins. The toolkit's own controls on it take the application's colours for the scheme in force,
// checked each time the page is drawn, so a page moved to the other scheme recolours them too.

#include "PelimorUI/kit/ColorScheme.h"

#include <QWidget>

class QVBoxLayout;

namespace pelimor {

class FormPage : public QWidget {
    Q_OBJECT
public:
    explicit FormPage(QWidget *parent = nullptr);

    /// The column the tab puts its sections into.
    QVBoxLayout *column() const { return column_; }

    /// Gives every toolkit control on the page the palette of the scheme in force now.
    void applyControlPalettes();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *column_;
};

} // namespace pelimor
