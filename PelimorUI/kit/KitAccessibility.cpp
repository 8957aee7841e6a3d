/*
 * Installs an accessibility factory, once and on first use, for widgets tagged with a dynamic
 * property. A decorative widget becomes an unnamed, invisible graphic. A widget with a stored role
 * gets that role, a name taken from its accessible name or button text, its button's pressed and
 * checked states, and a press or toggle action that clicks it. Widgets carrying neither property
 * are left to Qt's own interfaces.
 */
#include "PelimorUI/kit/KitAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace pelimor {

namespace {

constexpr const char *roleProperty = "pelimorAccessibleRole";
constexpr const char *decorativeProperty = "pelimorDecorative";

class KitAccessible : public QAccessibleWidget {
public:
    KitAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        // A decorative widget reports no text of any kind.
        if (KitAccessibility::isDecorative(widget())) {
            return {};
        }
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) {
                return widget()->accessibleName();
            }
            // A button with no accessible name falls back to its visible text. Other widgets get
            // an empty name rather than the base class's.
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget())) {
                return button->text();
            }
            return {};
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (KitAccessibility::isDecorative(widget())) {
            s.invisible = true;
            s.focusable = false;
            return s;
        }
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget())) {
            s.pressed = button->isDown();
            // Checkable and checked are set only for checkable buttons; other buttons keep what
            // the base state reports.
            if (button->isCheckable()) {
                s.checkable = true;
                s.checked = button->isChecked();
            }
        }
        return s;
    }

    QStringList actionNames() const override {
        // A disabled button, or a widget that is not a button, keeps the base class's action list.
        if (qobject_cast<const QAbstractButton *>(widget()) != nullptr && widget()->isEnabled()) {
            const auto *button = static_cast<const QAbstractButton *>(widget());
            return button->isCheckable() ? QStringList{toggleAction()} : QStringList{pressAction()};
        }
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override {
        auto *button = qobject_cast<QAbstractButton *>(widget());
        if (button != nullptr && (name == pressAction() || name == toggleAction())) {
            // Both actions end in click(), so a checkable button toggles and emits its signals as
            // a mouse click would.
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    // Only for the most derived class, so the widget's own choice wins over its base classes'.
    if (widget == nullptr || className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    // The decorative mark takes precedence over a stored role.
    if (widget->property(decorativeProperty).toBool()) {
        return new KitAccessible(widget, QAccessible::Graphic);
    }
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) {
        return new KitAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    // Returning null leaves the widget to the next factory or Qt's built-in interface.
    return nullptr;
}

void ensureFactory() {
    // A function-local static runs the installation once, however many widgets are tagged.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace

void KitAccessibility::setRole(QWidget *widget, QAccessible::Role role) {
    // The factory is installed before the tag is set, so it is already in place when an interface
    // for the widget is first requested.
    ensureFactory();
    widget->setProperty(roleProperty, static_cast<int>(role));
}

void KitAccessibility::markDecorative(QWidget *widget) {
    ensureFactory();
    widget->setProperty(decorativeProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
}

bool KitAccessibility::isDecorative(const QWidget *widget) {
    return widget != nullptr && widget->property(decorativeProperty).toBool();
}

} // namespace pelimor
