#pragma once

#include <QWidget>

class CircularActivityAnimation;
class QLabel;

// The busy screen: the logo with a spinner around it and a loading text. Shown while the
// application's busy flag is set; the spinner runs while the screen is visible.
class ActivityScreenViewController : public QWidget {
    Q_OBJECT

public:
    explicit ActivityScreenViewController(QWidget *parent = nullptr);

    QLabel *messageLabel() const { return m_messageLabel; }
    QWidget *animationContainerView() const { return m_animationContainerView; }
    CircularActivityAnimation *circleAnimation() const { return m_circleAnimation; }

    // Starts the spinner unless it runs already.
    void startAnimating();
    void stopAnimating();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *m_messageLabel = nullptr;
    QWidget *m_animationContainerView = nullptr;
    CircularActivityAnimation *m_circleAnimation = nullptr;
};
