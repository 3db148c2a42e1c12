#pragma once

#include <QToolButton>

class StatusbarControl;

// The main screen's way to the detached window: opens it, or closes it and returns to the
// popover. Sits in its parent's top right corner; its arrow shows which way it goes.
class AdvancedModeButton final : public QToolButton {
    Q_OBJECT

public:
    // Without a status item (a screen shown on its own) the button goes nowhere.
    AdvancedModeButton(StatusbarControl *statusbar, QWidget *parent);

    void advancedModeToggle();
    void updateAdvancedModeButton();

signals:
    // The user asked for the other window, before it changes.
    void advancedModeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    StatusbarControl *m_statusbar;
};
