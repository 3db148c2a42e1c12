/*
 * Builds the account tab once and refills its labels from the session's current user. Showing the
 * tab first displays the user the session already holds and then asks for a fresh one, whose
 * arrival runs the same fill again. The fill turns the user into an AccountLook and hands it to
 * showLook, which switches between the data view and the error view. The change sheets run in a
 * window-modal panel that the tab tracks through a guarded pointer, and each change they report
 * starts another fetch. Session and actions models may be null, so the handlers test them before
 * use.
 */
#include "app/ui/settings/AccountSettingsViewController.h"

#include "app/ui/settings/SettingsControls.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/tracking/TrackingEvents.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/TextViewHelpers.h"
#include "app/ui/settings/AccountLooks.h"
#include "app/ui/settings/ChangeEMailViewController.h"
#include "app/ui/settings/ChangePasswordViewController.h"
#include "platform/bundle/AppLocale.h"
#include "platform/log/Log.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimeZone>
#include <QVBoxLayout>

static const Log accountSettingsViewControllerLog("AccountSettingsViewController");

namespace {

// A value a keyboard user can reach and a screen reader reads with its caption.
QLabel *valueLabel(QWidget *parent, const char *name, QLabel *caption) {
    // The label starts empty; showLook sets its text later.
    QLabel *made = settingsLabel(parent, name, {}, LabelWrap::none);
    made->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // This has to follow the interaction flags: making text selectable by keyboard sets the
    // label's focus policy to click focus, which would leave the value out of the Tab order.
    made->setFocusPolicy(Qt::TabFocus);
    caption->setBuddy(made);
    return made;
}

}  // namespace

// Creates the widgets, lays them out and connects the buttons, but fills in no account values.
// Those come with the first show event, so a tab that was never shown holds empty value labels.
AccountSettingsViewController::AccountSettingsViewController(const ScreenModels &models,
                                                             SettingsTabViewController *tabs,
                                                             QWidget *parent)
    : SettingsTabChildController(models, tabs, parent) {
    accountSettingsViewControllerLog.trace();
    setObjectName(QStringLiteral("accountTab"));
    setWindowTitle(localizedString("AccountSettingsViewControllerTitle", "Account"));

    // The two views are siblings in one layout, and showLook keeps exactly one of them visible.
    // Widgets that belong to the account are children of userDataView, so hiding it hides them
    // together.
    userDataView = new QWidget(this);
    userDataView->setObjectName(QStringLiteral("userDataView"));
    errorView = new QWidget(this);
    errorView->setObjectName(QStringLiteral("errorView"));
    errorLabel = settingsLabel(errorView, "errorLabel",
                               localizedString("AccountSettingsViewControllerErrorLabel",
                                               "An error has occurred, please try again later."));
    auto *errorLayout = new QVBoxLayout(errorView);
    errorLayout->addWidget(errorLabel);
    errorLayout->addStretch();

    appNameDataLabel =
        settingsLabel(userDataView, "appNameDataLabel", shownAppName(), LabelWrap::none);
    // The font is copied, changed and set again because font() gives read-only access. Only the
    // weight differs from the label's own font.
    QFont bold = appNameDataLabel->font();
    bold.setBold(true);
    appNameDataLabel->setFont(bold);
    appVersionTitleLabel = settingsLabel(
        userDataView, "appVersionTitleLabel",
        localizedString("AccountSettingsViewControllerAppVersion", "Version:"), LabelWrap::none);
    appVersionDataLabel =
        settingsLabel(userDataView, "appVersionDataLabel", shownVersion(), LabelWrap::none);

    // Makes a caption inside userDataView, so it can be called only after that view exists.
    const auto caption = [this](const char *objectName, const char *key, const char *text) {
        return settingsLabel(userDataView, objectName, localizedString(key, text), LabelWrap::none);
    };
    usernameTitleLabel =
        caption("usernameTitleLabel", "AccountSettingsViewControllerUsernameTitle", "Username:");
    passwordTitleLabel =
        caption("passwordTitleLabel", "AccountSettingsViewControllerPasswordTitle", "Password:");
    useremailTitleLabel = caption("useremailTitleLabel", "AccountSettingsViewControllerEmailTitle",
                                  "E-Mail address:");
    planNameTitleLabel =
        caption("planNameTitleLabel", "AccountSettingsViewControllerPlanNameTitle", "Plan name:");
    planExpiredDateTitleLabel = caption(
        "planExpiredDateTitleLabel", "AccountSettingsViewControllerPlanEpireTitle", "Expires on");
    planRebilledDateTitleLabel = caption(
        "planRebilledDateTitleLabel", "AccountSettingsViewControllerPlanRebilledDate", "Renews on");
    activeDeviceTitleLabel =
        caption("activeDeviceTitleLabel", "AccountSettingsViewControllerActiveDeviceTitle",
                "Active devices:");
    // The values come after the captions because valueLabel ties each value to its caption as
    // buddy, and the caption must exist by then.
    usernameDataLabel = valueLabel(userDataView, "usernameDataLabel", usernameTitleLabel);
    passwordDataLabel = valueLabel(userDataView, "passwordDataLabel", passwordTitleLabel);
    useremailDataLabel = valueLabel(userDataView, "useremailDataLabel", useremailTitleLabel);
    planNameDataLabel = valueLabel(userDataView, "planNameDataLabel", planNameTitleLabel);
    // The single date value starts out tied to the "Renews on" caption. showLook ties it to
    // whichever caption it makes visible.
    planExpiredDateDataLabel =
        valueLabel(userDataView, "planExpiredDateDataLabel", planRebilledDateTitleLabel);
    activeDeviceDataLabel =
        valueLabel(userDataView, "activeDeviceDataLabel", activeDeviceTitleLabel);

    changePasswordButton = settingsButton(
        userDataView, "changePasswordButton",
        localizedString("AccountSettingsViewControllerChangePassword", "Change password"));
    changeEmailButton = settingsButton(
        userDataView, "changeEmailButton",
        localizedString("AccountSettingsViewControllerChangeEmail", "Change e-mail"));
    manageAccountButton = settingsButton(
        userDataView, "manageAccountButton",
        localizedString("AccountSettingsViewControllerManageAccount", "Manage Account"));
    logoutButton = settingsButton(userDataView, "logoutButton",
                                  localizedString("AccountSettingsViewControllerLogout", "Logout"));

    referFriendBox = new QFrame(userDataView);
    referFriendBox->setObjectName(QStringLiteral("referFriendBox"));
    referFriendBox->setFrameShape(QFrame::StyledPanel);
    referFriendMessageLabel = new QTextEdit(referFriendBox);
    referFriendMessageLabel->setObjectName(QStringLiteral("referFriendMessageLabel"));
    referFriendMessageLabel->setReadOnly(true);
    referFriendMessageLabel->setFrameShape(QFrame::NoFrame);
    // The bold part is a key of its own and must read the same as inside the message.
    const QString message =
        localizedString("referFriendMessageLabel",
                        "Share the %@ VPN protection with your friends and get up to 90 days "
                        "for free on top of your subscription!")
            .replace(QStringLiteral("%@"), MVConstants::appName());
    // The same replacement as in the message keeps both texts alike if a translation puts the app
    // name into the bold part. With the default texts nothing is replaced here, and "90 days for
    // free" is found in "get up to 90 days for free on top".
    const QString freeDays =
        localizedString("AccountSettingsViewControllerFreeDays", "90 days for free")
            .replace(QStringLiteral("%@"), MVConstants::appName());
    referFriendMessageLabel->setPlainText(message);
    // Must come after setPlainText, which replaces the document and would drop formatting applied
    // earlier.
    TextViewHelpers::makeBold(*referFriendMessageLabel, freeDays, 12);
    learnMoreButton = new QPushButton(referFriendBox);
    learnMoreButton->setObjectName(QStringLiteral("learnMoreButton"));
    // In a dialog a push button is auto-default unless told otherwise, and Return could then press
    // it while the focus is elsewhere.
    learnMoreButton->setAutoDefault(false);
    const QString learnMore =
        localizedString("AccountSettingsViewControllerLearnMore", "Learn more!");
    setStyledTitle(*learnMoreButton, learnMore, QColor(Qt::blue), Qt::AlignCenter,
                   QTextCharFormat(), 11, AppFonts::Weight::thin);
    // The plain caption is given separately, so assistive tools have a name that does not depend
    // on how the styled title is drawn.
    learnMoreButton->setAccessibleName(learnMore);
    auto *referLayout = new QVBoxLayout(referFriendBox);
    referLayout->addWidget(referFriendMessageLabel);
    referLayout->addWidget(learnMoreButton, 0, Qt::AlignRight);

    QHBoxLayout *identity =
        versionHeader(appNameDataLabel, appVersionTitleLabel, appVersionDataLabel);
    auto *rows = new QGridLayout();
    // The value column takes the spare width, so captions and the e-mail button keep their natural
    // size.
    rows->setColumnStretch(1, 1);
    rows->addWidget(usernameTitleLabel, 0, 0);
    rows->addWidget(usernameDataLabel, 0, 1);
    rows->addWidget(passwordTitleLabel, 1, 0);
    rows->addWidget(passwordDataLabel, 1, 1);
    rows->addWidget(useremailTitleLabel, 2, 0);
    rows->addWidget(useremailDataLabel, 2, 1);
    rows->addWidget(changeEmailButton, 2, 2);
    rows->addWidget(planNameTitleLabel, 3, 0);
    rows->addWidget(planNameDataLabel, 3, 1);
    // One value serves both captions; exactly one of them shows.
    rows->addWidget(planExpiredDateTitleLabel, 4, 0);
    rows->addWidget(planRebilledDateTitleLabel, 4, 0);
    rows->addWidget(planExpiredDateDataLabel, 4, 1);
    rows->addWidget(activeDeviceTitleLabel, 5, 0);
    rows->addWidget(activeDeviceDataLabel, 5, 1);
    auto *actions = new QHBoxLayout();
    actions->addWidget(changePasswordButton);
    actions->addWidget(manageAccountButton);
    actions->addStretch();
    actions->addWidget(logoutButton);
    auto *dataLayout = new QVBoxLayout(userDataView);
    dataLayout->addLayout(identity);
    dataLayout->addSpacing(8);
    dataLayout->addLayout(rows);
    dataLayout->addSpacing(8);
    dataLayout->addLayout(actions);
    dataLayout->addWidget(referFriendBox);
    dataLayout->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(userDataView);
    layout->addWidget(errorView);

    // The password row stays hidden for the tab's whole life.
    passwordTitleLabel->hide();
    passwordDataLabel->hide();
    // Matches the default of showsExpiresCaption, which is false: of the two captions sharing a
    // cell, "Renews on" is the one left visible.
    planExpiredDateTitleLabel->hide();
    // Stays hidden until showLook receives a look with user data, so the empty labels are not
    // seen.
    userDataView->hide();

    connect(changePasswordButton, &QPushButton::clicked, this,
            &AccountSettingsViewController::changePasswordAction);
    connect(changeEmailButton, &QPushButton::clicked, this,
            &AccountSettingsViewController::changeEmailAction);
    connect(manageAccountButton, &QPushButton::clicked, this,
            &AccountSettingsViewController::manageAccountAction);
    connect(learnMoreButton, &QPushButton::clicked, this,
            &AccountSettingsViewController::referFriendButtonAction);
    connect(logoutButton, &QPushButton::clicked, this, [this] {
        accountSettingsViewControllerLog.trace();
        // The session is tested at the click, not when connecting, so the button can exist without
        // one and then does nothing.
        if (m_models.session) m_models.session->logout();
    });
}

void AccountSettingsViewController::showEvent(QShowEvent *event) {
    SettingsTabChildController::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They cause no refill and no new request.
    if (event->spontaneous()) return;
    accountSettingsViewControllerLog.trace();
    // The stored user is shown at once, so the tab need not wait for the service; the fetch that
    // follows refills it when its answer arrives.
    updateUserData();
    fetchUser();
    referFriendBox->hide();
}

void AccountSettingsViewController::hideEvent(QHideEvent *event) {
    SettingsTabChildController::hideEvent(event);
    // Minimising the window hides the tab spontaneously and keeps the sheet open. Any other hide
    // rejects the panel, which still emits finished, so the completion handler runs with the
    // rejected code. The guarded pointer is null when no panel is left, which makes repeated hides
    // harmless.
    if (!event->spontaneous() && m_sheetPanel) m_sheetPanel->reject();
}

void AccountSettingsViewController::fetchUser() {
    if (!m_models.session) return;
    // The answer may come after the tab is destroyed, so the callback holds a QPointer and not a
    // bare this.
    m_models.session->updateUser([tab = QPointer<AccountSettingsViewController>(this)](
                                     std::optional<User> user, std::optional<ApiError> error) {
        // The user passed in only signals success; the values are read again from the session.
        // After an error or an empty answer the tab keeps what it shows, so a failed refresh does
        // not replace good data with the error view.
        if (tab && user && !error) tab->updateUserData();
    });
}

void AccountSettingsViewController::updateUserData() {
    const User *current = m_models.session ? m_models.session->currentUser() : nullptr;
    // Copies the user, so the look is built from a value of its own. A missing session and a
    // session without a user both end as an empty optional and lead to the error view.
    const std::optional<User> user = current ? std::optional<User>(*current) : std::nullopt;
    showLook(accountLook(user, AppLocale::identifier(), QTimeZone::systemTimeZone()));
}

void AccountSettingsViewController::showLook(const AccountLook &look) {
    // Returns before any label is touched. The old texts stay in the hidden view and are
    // overwritten by the next look that has user data.
    if (!look.showsUserData) {
        userDataView->hide();
        errorView->show();
        return;
    }
    usernameDataLabel->setText(look.username);
    passwordDataLabel->setText(look.password);
    useremailDataLabel->setText(look.email);
    planNameDataLabel->setText(look.planName);
    // The two captions get opposite visibility from one flag, so a cancelled subscription reads
    // "Expires on" and any other "Renews on", never both in the shared cell.
    planExpiredDateTitleLabel->setVisible(look.showsExpiresCaption);
    planRebilledDateTitleLabel->setVisible(!look.showsExpiresCaption);
    planExpiredDateDataLabel->setText(look.dateText);
    (look.showsExpiresCaption ? planExpiredDateTitleLabel : planRebilledDateTitleLabel)
        ->setBuddy(planExpiredDateDataLabel);
    activeDeviceDataLabel->setText(look.activeDevices);
    // Pairs each visible value with its caption. The date row must pick the caption chosen above,
    // or a screen reader would announce the hidden one; the password row is left out because it is
    // never shown.
    const std::pair<QLabel *, QLabel *> rows[] = {
        {usernameTitleLabel, usernameDataLabel},
        {useremailTitleLabel, useremailDataLabel},
        {planNameTitleLabel, planNameDataLabel},
        {look.showsExpiresCaption ? planExpiredDateTitleLabel : planRebilledDateTitleLabel,
         planExpiredDateDataLabel},
        {activeDeviceTitleLabel, activeDeviceDataLabel},
    };
    // A label's accessible name is its text: the caption goes into the description.
    for (const auto &[title, value] : rows) value->setAccessibleDescription(title->text());
    // Hiding comes before showing, so the layout does not have to make room for both views at
    // once.
    errorView->hide();
    userDataView->show();
}

void AccountSettingsViewController::changePasswordAction() {
    accountSettingsViewControllerLog.trace();
    // The new sheet has no parent yet; showSheet takes it over and either places it in a panel or
    // deletes it.
    showSheet(new ChangePasswordViewController(m_models), [](int response) {
        accountSettingsViewControllerLog.debug("modal returned with code: " +
                                               QString::number(response));
    });
}

void AccountSettingsViewController::changeEmailAction() {
    accountSettingsViewControllerLog.trace();
    showSheet(new ChangeEMailViewController(m_models), [](int response) {
        accountSettingsViewControllerLog.debug("modal returned with code: " +
                                               QString::number(response));
    });
}

// Takes ownership of the sheet on both paths, so a caller must not use or delete it afterwards.
void AccountSettingsViewController::showSheet(QWidget *sheet,
                                              std::function<void(int response)> onCompletion) {
    QWidget *shown = window();
    // A tab that was never placed in a window is its own window(), hence the comparison with this.
    // The sheet has no owner at this point and would leak if it were not deleted here.
    if (!shown || shown == this || !shown->isVisible()) {
        delete sheet;
        return;
    }
    auto *panel = new QDialog(shown);
    // The panel's name derives from the sheet's: the password sheet gives
    // "ChangePasswordViewControllerPanel". Name and title must therefore be set by the sheet's
    // constructor.
    panel->setObjectName(sheet->objectName() + QStringLiteral("Panel"));
    panel->setWindowTitle(sheet->windowTitle());
    panel->setAccessibleName(sheet->windowTitle());
    panel->setWindowModality(Qt::WindowModal);
    // Closing the panel deletes it and the sheet inside it, and m_sheetPanel then becomes null by
    // itself.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the sheet to the layout makes it a child of the panel, which owns it from here on.
    layout->addWidget(sheet);
    // Every change the service takes shows at once, also one that leaves the sheet open for a
    // part still to do.
    if (auto *changer = qobject_cast<SheetWindowController *>(sheet)) {
        // The tab is the receiver, so the connection ends with it. A sheet of another type fails
        // the cast above and is shown without these fetches.
        connect(changer, &SheetWindowController::changeAccepted, this,
                &AccountSettingsViewController::fetchUser);
    }
    // An empty std::function throws when called, so it is connected only if the caller gave one.
    if (onCompletion) {
        connect(panel, &QDialog::finished, this,
                [onCompletion](int response) { onCompletion(response); });
    }
    m_sheetPanel = panel;
    // open() returns immediately, unlike exec(). The result arrives through finished, which is why
    // the handler is connected beforehand.
    panel->open();
    sheet->setFocus();
}

void AccountSettingsViewController::manageAccountAction() {
    accountSettingsViewControllerLog.trace();
    // Both models are required up front: without a session there would be nothing to reload, so
    // the page is not opened either.
    if (!m_models.actions || !m_models.session) return;
    m_models.actions->browser().openPageAuthenticated(ApiPage::account);
    m_models.session->reloadUserLater();
}

void AccountSettingsViewController::referFriendButtonAction() {
    accountSettingsViewControllerLog.trace();
    // The click is reported even when there is no actions model and no page can be opened.
    ObjectClickedEvent(ObjectClickedSource::contextItemReferFriend).send();
    if (m_models.actions) m_models.actions->browser().openPageAuthenticated(ApiPage::referFriend);
}
