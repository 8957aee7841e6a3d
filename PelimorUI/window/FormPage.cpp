/*
 * Sets up the tab's column with the form margins and, at each paint, brings the combo boxes (with
 * their pop-up lists), sliders and push buttons under the page to the palette of the scheme in
 * force before filling the page with the panel colour. keepPalette skips controls already marked
 * for that scheme, so a repeated paint costs only a property check per control.
 */
#include "PelimorUI/window/FormPage.h"

#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/FormStyle.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace pelimor {

FormPage::FormPage(QWidget *parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(FormStyle::pageMargin, FormStyle::pageTop, FormStyle::pageMargin,
                                FormStyle::pageBottom);
    column_->setSpacing(FormStyle::sectionSpacing);
}

void FormPage::applyControlPalettes() {
    const ColorScheme scheme = colorSchemeOf(this);
    for (QComboBox *menu : findChildren<QComboBox *>()) {
        FormStyle::keepPalette(menu, scheme);
        // A combo box's pop-up list is a separate widget, so it needs its own palette as well.
        if (menu->view() != nullptr) {
            FormStyle::keepPalette(menu->view(), scheme);
        }
    }
    for (QAbstractSlider *slider : findChildren<QAbstractSlider *>()) {
        FormStyle::keepPalette(slider, scheme);
    }
    for (QPushButton *button : findChildren<QPushButton *>()) {
        FormStyle::keepPalette(button, scheme);
    }
}

void FormPage::paintEvent(QPaintEvent *) {
    // The palettes are checked before the fill at every paint because the scheme is read where the
    // page is drawn.
    applyControlPalettes();
    QPainter(this).fillRect(rect(), Theme::panel.in(this));
}

} // namespace pelimor
