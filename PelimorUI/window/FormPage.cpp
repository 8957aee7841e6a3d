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

namespace {

void restyle(QWidget *control, ColorScheme scheme) {
    const QVariant applied = control->property(FormStyle::paletteSchemeProperty);
    const int wanted = static_cast<int>(scheme);
    if (applied.isValid() && applied.toInt() == wanted) {
        return;
    }
    control->setProperty(FormStyle::paletteSchemeProperty, wanted);
    FormStyle::applyPalette(control, scheme);
}

} // namespace

FormPage::FormPage(QWidget *parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(FormStyle::pageMargin, FormStyle::pageTop, FormStyle::pageMargin,
                                FormStyle::pageBottom);
    column_->setSpacing(FormStyle::sectionSpacing);
}

void FormPage::applyControlPalettes() {
    const ColorScheme scheme = colorSchemeOf(this);
    for (QComboBox *menu : findChildren<QComboBox *>()) {
        restyle(menu, scheme);
        if (menu->view() != nullptr) {
            restyle(menu->view(), scheme);
        }
    }
    for (QAbstractSlider *slider : findChildren<QAbstractSlider *>()) {
        restyle(slider, scheme);
    }
    for (QPushButton *button : findChildren<QPushButton *>()) {
        restyle(button, scheme);
    }
}

void FormPage::paintEvent(QPaintEvent *) {
    applyControlPalettes();
    QPainter(this).fillRect(rect(), Theme::panel.in(this));
}

} // namespace pelimor
