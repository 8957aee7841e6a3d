#pragma once
// Keeps the mouse wheel for the page. While the user scrolls a page of controls, a slider, pop-up
// menu or time field passes under the pointer and would take the next notches as a change of its
// value. The guard hands a wheel turned over such a control to the scroll area around it (or, with
// none around it, lets it change nothing) unless the user has focused the control first, by
// clicking it or tabbing to it since its window was last shown; then the wheel adjusts it. Focus
// the control gets any other way (a window or popup handing back its last focus when it opens) does
// not count.

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace pelimor {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    /// Installs the guard on the application once; later calls do nothing.
    static void install();

    /// The control that would take a wheel turned over `widget` (itself or the control it is part
    /// of), or null when it is not part of one.
    static QWidget *wheelControl(QWidget *widget);
    /// The scroll area a wheel over `control` goes to instead, or null when it is in none.
    static QAbstractScrollArea *scrollingPage(QWidget *control);
    /// Whether the wheel over `control` adjusts it: it has the focus, given by a click or the
    /// keyboard since its window was last shown.
    static bool takesWheelNow(const QWidget *control);

    /// Qt takes the focus from a widget whose ancestor gets a new parent. Made before `moved` is
    /// given one, this gives the focus back afterwards to the widget inside it that had it, still
    /// chosen by the user if it was. Nothing when `moved` is null or holds no focus.
    class KeepFocus {
    public:
        explicit KeepFocus(QWidget *moved);
        ~KeepFocus();
        KeepFocus(const KeepFocus &) = delete;
        KeepFocus &operator=(const KeepFocus &) = delete;

    private:
        QPointer<QWidget> focused_;
        bool chosen_ = false;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void noteFocus(QWidget *widget, QEvent *event);

    /// The control the user chose, while it keeps the focus.
    QPointer<QWidget> chosen_;
    static QPointer<WheelGuard> installed_;
};

} // namespace pelimor
