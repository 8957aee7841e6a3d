#pragma once
// The card of steps shown while the helper waits for the user's approval. On Linux the approval is
// the administrator's password prompt that the helper's registration opens, so the steps walk
// through that prompt.

#include <QWidget>

namespace pelimor {

class HelperApprovalSteps : public QWidget {
    Q_OBJECT
public:
    explicit HelperApprovalSteps(QWidget *parent = nullptr);

    static constexpr int padding = 10;
    static constexpr int lineSpacing = 4;
    static constexpr qreal radius = 8;

    /// The card's lines, in order.
    static QStringList lines();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelimor
