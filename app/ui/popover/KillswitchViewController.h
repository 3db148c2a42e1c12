#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QString>
#include <QWidget>

class QLabel;
class RoundedButton;

// Shown while the system keeps reconnecting the VPN on demand and is not connected: the
// internet is blocked meanwhile. Says so with the last connection error and offers to
// unblock, which disconnects; it stays until charon has taken the block out, and says when
// charon doesn't answer.
class KillswitchViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit KillswitchViewController(const ScreenModels &models, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    RoundedButton *unblockButton() const { return m_unblockButton; }

    void unblockAction();
    // Shows what charon holds now (the container calls it instead of making a new screen).
    void refresh();

protected:
    // The error is read each time the screen is shown.
    void showEvent(QShowEvent *event) override;

private:
    ScreenModels m_models;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    RoundedButton *m_unblockButton = nullptr;
    const QString m_descriptionText;
};
