#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QWidget>

class QLabel;
class RoundedButton;

// Shown while a service request found no network. Offers the connection check of the
// settings window, which clears the issue when it finds the way to the service again.
class ConnectionIssueViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit ConnectionIssueViewController(const ScreenModels &models, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }

    void checkConnectionAction();

private:
    ScreenModels m_models;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
};
