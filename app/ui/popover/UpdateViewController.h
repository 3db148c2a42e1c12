#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QWidget>

class QLabel;
class RoundedButton;

// Blocks the program while the service requires a newer client; its one button starts a
// user-initiated update check.
class UpdateViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit UpdateViewController(const ScreenModels &models, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }

    // Without an updater nothing happens.
    void updateAction();

private:
    void setupTexts();

    ScreenModels m_models;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
};
