#pragma once

#include <QToolButton>

class AppDelegate;

// The main screen's way to the detached window: opens it, or closes it and returns to the
// popover. Sits in its parent's top right corner; its arrow shows which way it goes.
class AdvancedModeButton final : public QToolButton {
    Q_OBJECT

public:
    AdvancedModeButton(AppDelegate *app, QWidget *parent);

    void advancedModeToggle();
    void updateAdvancedModeButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppDelegate *m_app;
};
