/*
 * Lays out the screen that demands an update and passes a click on its button to checkForUpdate of
 * the actions model. The constructor makes the labels and the button with empty texts, and
 * setupTexts fills them afterwards, so it can run only once they exist.
 */
#include "app/ui/popover/UpdateViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/models/AppActionsModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/updater/Updater.h"

#include <QVBoxLayout>

UpdateViewController::UpdateViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    // With the stretch of 3 below the text, spare height is shared 2 to 3: of 100 spare pixels 40
    // go above the title and 60 between the text and the button.
    layout->addStretch(2);
    m_titleLabel = ScreenParts::title(QString(), this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_descriptionLabel = ScreenParts::message(QString(), this);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(3);
    m_actionButton = ScreenParts::mainButton(QString(), this);
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this, &UpdateViewController::updateAction);
    setupTexts();
}

void UpdateViewController::setupTexts() {
    m_titleLabel->setText(localizedString("UpdateViewControllerUpdateReq", "Update required"));
    m_descriptionLabel->setText(
        localizedString("UpdateViewControllerUpdateReqDesc",
                        "The app is missing a required update. Please update to the latest "
                        "version to continue using our service."));
    const QString title =
        localizedString("UpdateViewControllerDownloadLatest", "Download latest version");
    // Replaces the empty title that mainButton set, with a size and weight of its own. The
    // accessible name has to follow, since it was made from the same empty title.
    setStyledTitle(*m_actionButton, title, ThemeColor::buttonTitle(), Qt::AlignCenter, {}, 15,
                   AppFonts::Weight::thin);
    m_actionButton->setAccessibleName(title);
    m_actionButton->setButtonColor(ThemeColor::buttonBackground());
}

void UpdateViewController::updateAction() {
    // The screen can be built without an actions model; a click then does nothing.
    if (m_models.actions) {
        m_models.actions->checkForUpdate();
    }
}
