#pragma once

#include "app/ui/popover/MainContainerChild.h"
#include "app/ui/popover/ScreenChoice.h"

#include <QString>
#include <QWidget>
#include <functional>

class AppDelegate;
class QLabel;
class RoundedButton;

// A screen of the popover that says one thing and offers at most two actions: the screens
// whose full form comes later (profile installation, keychain access, blocked connection,
// connection issue).
class NoticeScreen : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    NoticeScreen(const QString &title, const QString &message, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }
    RoundedButton *secondaryActionButton() const { return m_secondaryActionButton; }

    void setAction(const QString &title, std::function<void()> action);
    void setSecondaryAction(const QString &title, std::function<void()> action);

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
    RoundedButton *m_secondaryActionButton = nullptr;
};

// The notice screen of a container screen, with its actions wired to the application.
NoticeScreen *makeNoticeScreen(ContainerScreen screen, AppDelegate *app);
