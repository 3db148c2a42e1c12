/*
 * Runs the sign-in and sign-up forms as two modes of one set of widgets; applyForm switches
 * between them and records the mode. Text typed into the form goes through field delegates into
 * Settings, from which restoreFormValues fills the fields when the screen first appears. The main
 * button checks the form and then calls login, or performSignup, which logs in after the account
 * is made. login raises the busy flag, which replaces this screen, so the answer is handled
 * through the session and ScreenEvents and touches the widgets only if they still exist.
 */
#include "app/ui/popover/signin/LoginViewController.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/TextViewHelpers.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/popover/signin/PasswordChecker.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

static const Log loginViewControllerLog("LoginViewController");

using namespace SignInRules;

namespace {

// The bar's score, also for screen readers, which can't see the bar.
void showStrength(PasswordStrengthIndicator &indicator, const QString &password) {
    // The score goes to the bar as a number and to screen readers as words: 3 reads "3 of 5".
    const int score = PasswordChecker(password).strength();
    indicator.setStrengthScore(score);
    indicator.setAccessibleDescription(
        localizedString("LoginViewControllerPasswordStrengthScore", "%1 of 5").arg(score));
    indicator.update();
}

// Forgets the stored form, not what the fields show. To empty the fields too, call
// restoreFormValues afterwards, as modeToggleAction does.
void clearFormMemory() {
    Settings &settings = Settings::shared();
    settings.username.reset();
    settings.password1.reset();
    settings.password2.reset();
    settings.tosAccepted = false;
    UserDefaults::standard().synchronize();
}

// The sign-up password: scored and compared with the repeat while it is typed.
class PasswordChangeDelegate final : public TextFieldDelegate {
public:
    // Keeps references without owning anything: the indicator, the label and the other field must
    // live as long as this delegate is in use. They do, being children of the same form as the
    // field it is set on.
    PasswordChangeDelegate(PasswordStrengthIndicator &indicator, QLabel &errorLabel,
                           LoginUserInputField &controlPasswordField)
        : m_passwordStrengthIndicator(indicator),
          m_errorLabel(errorLabel),
          m_controlPasswordField(controlPasswordField) {}

    void controlTextDidChange(LoginUserInputField &field) override {
        loginViewControllerLog.trace();
        const QString password = field.stringValue();
        // No message hides the label. What appears while typing goes straight to the label and not
        // through showError, so it isn't kept as the pending message for a later screen.
        const auto message = passwordTypingMessage(password, m_controlPasswordField.stringValue());
        m_errorLabel.setText(message.value_or(QString()));
        m_errorLabel.setVisible(message.has_value());
        showStrength(m_passwordStrengthIndicator, password);
        // password2 belongs to the middle field and password1 to the bottom one. restoreFormValues
        // relies on the same pairing, so a change here has to be made there too.
        Settings::shared().password2 = password;
    }

private:
    PasswordStrengthIndicator &m_passwordStrengthIndicator;
    QLabel &m_errorLabel;
    LoginUserInputField &m_controlPasswordField;
};

// The repeated password: compared with the password while it is typed.
class ControlPasswordChangeDelegate final : public TextFieldDelegate {
public:
    ControlPasswordChangeDelegate(QLabel &errorLabel, LoginUserInputField &passwordField)
        : m_errorLabel(errorLabel), m_passwordField(passwordField) {}

    void controlTextDidChange(LoginUserInputField &field) override {
        const QString repeat = field.stringValue();
        // The counterpart of PasswordChangeDelegate with the roles swapped: the text being typed
        // comes first and the other field's text second. Between the two, a change in either field
        // renews the comparison.
        const auto message = repeatTypingMessage(repeat, m_passwordField.stringValue());
        m_errorLabel.setText(message.value_or(QString()));
        m_errorLabel.setVisible(message.has_value());
        Settings::shared().password1 = repeat;
    }

private:
    QLabel &m_errorLabel;
    LoginUserInputField &m_passwordField;
};

}  // namespace

// Passes changes on to the screen itself. Used for the user name in both modes and for the bottom
// field when signing in, where no comparison is needed.
class LoginViewController::ScreenTextDelegate final : public TextFieldDelegate {
public:
    explicit ScreenTextDelegate(LoginViewController &screen) : m_screen(screen) {}
    void controlTextDidChange(LoginUserInputField &field) override {
        m_screen.controlTextDidChange(field);
    }

private:
    LoginViewController &m_screen;
};

LoginViewController::LoginViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent),
      m_models(models),
      m_agreementUncheckedErrorMessage(agreementUncheckedMessage()) {
    setObjectName(QStringLiteral("LoginViewController"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 8, 28, 16);
    m_loginDataView = new QWidget(this);
    outer->addWidget(m_loginDataView);
    auto *layout = new QVBoxLayout(m_loginDataView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_titleLabel = ScreenParts::title(QString(), m_loginDataView);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    // Creation order is the Tab order: the fields, the links under them, the check box, the
    // main button, the mode toggle.
    m_userNameField = new LoginUserInputField(m_loginDataView);
    layout->addWidget(m_userNameField);
    layout->addSpacing(8);
    m_passwordMiddleField = new LoginUserInputField(m_loginDataView);
    m_passwordMiddleField->setSecure(true);
    layout->addWidget(m_passwordMiddleField);
    m_passwordStrengthIndicator = new PasswordStrengthIndicator(m_loginDataView);
    m_passwordStrengthIndicator->setFixedHeight(3);
    m_passwordStrengthIndicator->setAccessibleName(
        localizedString("LoginViewControllerPasswordStrength", "Password strength"));
    layout->addWidget(m_passwordStrengthIndicator);
    layout->addSpacing(8);
    m_passwordBottomField = new LoginUserInputField(m_loginDataView);
    m_passwordBottomField->setSecure(true);
    layout->addWidget(m_passwordBottomField);
    m_forgotPasswordButton = ScreenParts::linkButton(forgotPasswordTitle(), m_loginDataView);
    layout->addWidget(m_forgotPasswordButton, 0, Qt::AlignRight);
    layout->addSpacing(6);
    m_errorLabel = ScreenParts::statusLabel(localizedString("LoginViewControllerStatus", "Status"),
                                            m_loginDataView);
    // Replaces the size 13 that statusLabel set. The label stays hidden until there is a message,
    // so it takes no room in the layout.
    m_errorLabel->setFont(AppFonts::font(12, AppFonts::Weight::regular));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);

    auto *agreement = new QHBoxLayout();
    agreement->setSpacing(6);
    m_agreementCheckbox = new QCheckBox(m_loginDataView);
    m_agreementCheckbox->setAccessibleName(agreementText());
    m_agreementCheckbox->setCursor(Qt::PointingHandCursor);
    agreement->addWidget(m_agreementCheckbox, 0, Qt::AlignTop);
    m_agreementLabel = new QTextBrowser(m_loginDataView);
    // Keeps the text browser from loading a clicked link into itself; anchorClicked is still
    // emitted and takes the address to openAgreementLink.
    m_agreementLabel->setOpenLinks(false);
    m_agreementLabel->setFrameShape(QFrame::NoFrame);
    // Takes the text out of the Tab order. The check box beside it carries the same words as its
    // accessible name, so keyboard users still hear them.
    m_agreementLabel->setFocusPolicy(Qt::NoFocus);
    m_agreementLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_agreementLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_agreementLabel->setFixedHeight(34);
    m_agreementLabel->viewport()->setAutoFillBackground(false);
    m_agreementLabel->setStyleSheet(QStringLiteral("background: transparent"));
    m_agreementLabel->setAccessibleName(agreementText());
    agreement->addWidget(m_agreementLabel, 1);
    layout->addLayout(agreement);
    layout->addSpacing(8);

    m_actionButton = ScreenParts::mainButton(QString(), m_loginDataView);
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton);
    layout->addSpacing(6);
    auto *question = new QHBoxLayout();
    question->addStretch(1);
    m_haveAccountQuestionLabel = ScreenParts::message(QString(), m_loginDataView);
    m_haveAccountQuestionLabel->setFont(AppFonts::font(11, AppFonts::Weight::thin));
    question->addWidget(m_haveAccountQuestionLabel);
    m_modeToggleButton = ScreenParts::linkButton(QString(), m_loginDataView);
    question->addWidget(m_modeToggleButton);
    question->addStretch(1);
    layout->addLayout(question);

    connect(m_actionButton, &QAbstractButton::clicked, this,
            &LoginViewController::mainButtonAction);
    connect(m_modeToggleButton, &QAbstractButton::clicked, this,
            &LoginViewController::modeToggleAction);
    connect(m_forgotPasswordButton, &QAbstractButton::clicked, this,
            &LoginViewController::resetPasswordAction);
    // toggled also fires when code changes the box, not just the user, which is why
    // restoreFormValues blocks signals while it sets the state.
    connect(m_agreementCheckbox, &QCheckBox::toggled, this,
            &LoginViewController::agreementCheckboxChangedAction);
    connect(m_agreementLabel, &QTextBrowser::anchorClicked, this,
            &LoginViewController::openAgreementLink);

    // viewDidLoad
    loginViewControllerLog.trace();
    if (m_models.actions) m_models.actions->analytics().resetSignupFailedAttempts();
    // The form is complete before the screen is first shown: the container focuses its first
    // control, and the screenshots and tests read it without a window.
    applyForm(s_signupModeActive);
}

LoginViewController::~LoginViewController() = default;

// The message lives in the session when there is one and in s_pendingErrorMessage otherwise.
// Reading and writing must choose the same place, or a login error stored for the next screen
// would not be found by it.
std::optional<QString> LoginViewController::pendingErrorMessage() const {
    return m_models.session ? m_models.session->pendingLoginErrorMessage() : s_pendingErrorMessage;
}

void LoginViewController::setPendingErrorMessage(const std::optional<QString> &message) {
    if (m_models.session) {
        m_models.session->setPendingLoginErrorMessage(message);
    } else {
        s_pendingErrorMessage = message;
    }
}

void LoginViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown. The flag limits the setup to the first,
    // so that hiding and showing the screen again doesn't replace what the fields hold.
    if (!m_appeared) {
        m_appeared = true;
        viewDidAppear();
    }
}

// Brings back what an earlier screen left: the pending error, then the stored field values.
// applyForm runs last although the constructor already ran it; repeating it for the same mode
// leaves the same form.
void LoginViewController::viewDidAppear() {
    loginViewControllerLog.trace();
    showDataView();
    restoreFormValues();
    setupAppearance();
    applyForm(s_signupModeActive);
}

void LoginViewController::setupAppearance() {
    setLinkTitle(*m_forgotPasswordButton, forgotPasswordTitle());
    // Without an actions model there is nobody to ask for addresses, so the two links get empty
    // ones and the text is still shown in full.
    const PageOpener *browser = m_models.actions ? &m_models.actions->browser() : nullptr;
    TextViewHelpers::setLinkedText(
        *m_agreementLabel, agreementText(), Qt::white,
        {{termsLinkText(), browser ? browser->directLinkUrl(ApiPage::terms) : QString()},
         {privacyLinkText(), browser ? browser->directLinkUrl(ApiPage::privacyPolicy) : QString()}},
        std::nullopt, 11);
    m_actionButton->setButtonColor(ThemeColor::buttonBackground());
    for (LoginUserInputField *field :
         {m_userNameField, m_passwordMiddleField, m_passwordBottomField}) {
        field->setColor(ThemeColor::inputLine());
        field->setFocusColor(ThemeColor::inputFocusLine());
    }
}

void LoginViewController::showSignupForm(bool) {
    applyForm(true);
}

void LoginViewController::showLoginForm(bool) {
    applyForm(false);
}

// Both forms go through the same steps in the same order; only the values differ.
void LoginViewController::applyForm(bool signupMode) {
    // Holds the texts of the chosen mode, so that below only delegates, visibility and focus
    // depend on signupMode.
    const LoginFormLook look = loginFormLook(signupMode);
    m_titleLabel->setText(look.title);
    m_haveAccountQuestionLabel->setText(look.question);
    m_agreementCheckbox->show();
    m_agreementLabel->show();
    m_userNameField->setPlaceholderString(look.userNamePlaceholder);
    m_userNameField->setDelegate(std::make_shared<ScreenTextDelegate>(*this));
    std::shared_ptr<TextFieldDelegate> bottomDelegate;
    if (signupMode) {
        m_passwordMiddleField->setPlaceholderString(look.middlePlaceholder);
        // In sign-up mode the two password fields watch each other: the middle one holds the
        // password and the bottom one the repeat, and each delegate is given the opposite field.
        m_passwordMiddleField->setDelegate(std::make_shared<PasswordChangeDelegate>(
            *m_passwordStrengthIndicator, *m_errorLabel, *m_passwordBottomField));
        bottomDelegate =
            std::make_shared<ControlPasswordChangeDelegate>(*m_errorLabel, *m_passwordMiddleField);
    } else {
        m_passwordMiddleField->hide();
        // Signing in uses the bottom field for the password. The middle one is hidden and loses
        // its delegate, so nothing scores or compares its text in this mode.
        m_passwordMiddleField->setDelegate(nullptr);
        // This delegate ends in controlTextDidChange, which ignores fields other than the user
        // name. A password typed for signing in is therefore not stored in Settings this way,
        // unlike the sign-up passwords.
        bottomDelegate = std::make_shared<ScreenTextDelegate>(*this);
    }
    m_passwordBottomField->setPlaceholderString(look.bottomPlaceholder);
    m_passwordBottomField->setDelegate(std::move(bottomDelegate));
    m_passwordStrengthIndicator->setVisible(signupMode);
    if (signupMode) {
        m_passwordMiddleField->show();
    } else {
        m_forgotPasswordButton->show();
    }
    setLinkTitle(*m_modeToggleButton, look.modeToggleTitle);
    m_modeToggleButton->setAccessibleName(look.modeToggleTitle);
    setStyledTitle(*m_actionButton, look.actionTitle, ThemeColor::buttonTitle());
    m_actionButton->setAccessibleName(look.actionTitle);
    m_passwordBottomField->show();
    if (signupMode) m_forgotPasswordButton->hide();
    // Must be set before updateFocusableFields, which reads it to decide about the middle field.
    s_signupModeActive = signupMode;
    updateFocusableFields();
}

void LoginViewController::showDataView() {
    m_loginDataView->show();
    // Shows an error that was stored while another instance was on screen. Reading doesn't clear
    // it: it stays until hideError, a newer message or a successful login.
    const auto pending = pendingErrorMessage();
    m_errorLabel->setText(pending.value_or(QString()));
    m_errorLabel->setVisible(pending.has_value());
}

void LoginViewController::updateFocusableFields() {
    // The check box stays reachable in both modes: both need it ticked.
    m_passwordMiddleField->normalTextField()->setFocusPolicy(s_signupModeActive ? Qt::StrongFocus
                                                                                : Qt::NoFocus);
}

void LoginViewController::mainButtonAction() {
    loginViewControllerLog.trace();
    // The name goes through trimmedName before it is checked and sent; the passwords are taken
    // exactly as typed.
    const QString username = trimmedName(m_userNameField->stringValue());
    const bool accepted = m_agreementCheckbox->isChecked();
    if (!s_signupModeActive) {
        const QString password = m_passwordBottomField->stringValue();
        if (const auto refusal = checkLoginForm(username, password, accepted)) {
            showRefusal(*refusal);
            return;
        }
        // A first attempt neither resets devices nor imports. Those flags are for repeated logins,
        // after the user has agreed on the screens that ask about it.
        login(username, password, false, false);
        return;
    }
    // A failed check has already shown its message, so nothing is left to do here. The password
    // sent is that of the middle field; the bottom one served for the comparison.
    if (checkSignupForm()) {
        performSignup(username, m_passwordMiddleField->stringValue());
    }
}

bool LoginViewController::checkSignupForm() {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // function of the same name in SignInRules.
    const auto refusal = SignInRules::checkSignupForm(
        trimmedName(m_userNameField->stringValue()), m_passwordMiddleField->stringValue(),
        m_passwordBottomField->stringValue(), m_agreementCheckbox->isChecked());
    if (refusal) showRefusal(*refusal);
    return !refusal;
}

void LoginViewController::showRefusal(const Refusal &refusal) {
    // Stores the message as pending as well as showing it, so the refusal outlives this screen.
    showError(refusal.message);
    shakeFields(refusal.shake);
}

void LoginViewController::shakeFields(ShakeTarget target) {
    // Chooses the fields to shake along with the message. The label itself shakes after the switch
    // in all cases, which is why errorLabel has nothing to do of its own.
    switch (target) {
        case ShakeTarget::allFields:
            shake(*m_userNameField);
            shake(*m_passwordBottomField);
            shake(*m_passwordMiddleField);
            break;
        case ShakeTarget::userName:
            shake(*m_userNameField);
            break;
        case ShakeTarget::passwords:
            shake(*m_passwordBottomField);
            shake(*m_passwordMiddleField);
            break;
        case ShakeTarget::agreement:
            shake(*m_agreementLabel);
            break;
        case ShakeTarget::errorLabel:
            break;
    }
    shake(*m_errorLabel);
}

void LoginViewController::performSignup(const QString &username, const QString &password) {
    // Both models are needed, one to create the account and the other to report it; if either is
    // missing, the click has no effect.
    if (!m_models.session || !m_models.actions) return;
    // Becomes null when the screen is destroyed, so an answer that arrives later can tell. The
    // actions model is captured as a plain pointer and must outlive the request.
    QPointer<LoginViewController> self(this);
    AppActionsModel *app = m_models.actions;
    m_models.session->createUser(
        username, password, [self, app, username, password](std::optional<ApiError> error) {
            if (error) {
                loginViewControllerLog.error("error while creating a new user: " +
                                             error->description());
                // The error is logged in either case, but shown only while the screen still
                // exists.
                if (self) self->showRefusal(signupRefusal(*error));
                return;
            }
            // Reported as soon as the account exists, before the login and whatever comes of it.
            app->analytics().sendSignup();
            // Continues with the ordinary login. If the screen has gone meanwhile, the account
            // stays created and no login follows from here.
            if (self) self->login(username, password, false, false);
        });
}

void LoginViewController::login(const QString &username, const QString &password, bool resetDevices,
                                bool qlImport, LoginCompletion onCompletion) {
    // Callers may pass credentials that were not typed here, as when a login is repeated after
    // another screen; the form then shows them. Fields that already hold the value are left alone.
    // In sign-up mode the bottom field is the repeat, which equals the password once the check has
    // passed.
    if (m_userNameField->stringValue() != username) m_userNameField->setStringValue(username);
    if (m_passwordBottomField->stringValue() != password) {
        m_passwordBottomField->setStringValue(password);
    }
    // Without a session the fields are filled and nothing more happens: onCompletion is not called
    // either.
    if (!m_models.session) return;
    // Copied to a local variable, like the guarded pointers below, before the busy flag goes up.
    // Raising it can make the container replace this screen, so nothing after that point may read
    // a member.
    SessionModel *session = m_models.session;
    QPointer<ScreenEvents> events(screenEvents());
    QPointer<LoginViewController> self(this);
    session->setInActivity(true, false);
    // The busy screen replaces this one at once: the answer is handled without it.
    session->performLogin(username, password, resetDevices, qlImport,
                          [session, events, self, username, password, onCompletion](
                              std::optional<User> user, std::optional<ApiError> error) {
                              // Reduces error and user to one route. The userScreen route
                              // dereferences the user, so loginAnswer may return it only when a
                              // user is present.
                              const LoginAnswer answer = loginAnswer(error, user.has_value());
                              switch (answer.route) {
                                  case LoginRoute::userImport:
                                      // Cleared without a notification, or the container would show
                                      // the busy screen again instead of the import screen.
                                      session->setInActivity(false, true);
                                      if (events) emit events->importNeeded(username, password);
                                      // Returns instead of breaking out, so onCompletion is not
                                      // called on this route, unlike on the others.
                                      return;
                                  case LoginRoute::upgrade:
                                      // Here the container is notified, and the event comes after
                                      // it: the busy state has ended by the time the receiver
                                      // chooses the upgrade screen. The device-limit route keeps
                                      // the same order.
                                      session->setInActivity(false, false);
                                      if (events) emit events->paymentRequired();
                                      break;
                                  case LoginRoute::maximumDevices:
                                      session->setInActivity(false, false);
                                      if (events)
                                          emit events->deviceLimitReached(username, password);
                                      break;
                                  case LoginRoute::showError:
                                      // The message first: the login screen the cleared flag brings
                                      // shows it.
                                      session->setPendingLoginErrorMessage(answer.message);
                                      // If this screen still exists, it shows the message as well.
                                      // The session already has it, so a new login screen finds it
                                      // in showDataView even when this one is gone.
                                      if (self) self->showError(answer.message);
                                      session->setInActivity(false, false);
                                      break;
                                  case LoginRoute::userScreen:
                                      // Removes the error of an earlier attempt, which the next
                                      // login screen would otherwise show. This route doesn't
                                      // change the busy flag itself.
                                      session->setPendingLoginErrorMessage(std::nullopt);
                                      if (events) emit events->loggedIn(*user);
                                      // The stored form is forgotten only on this route. After a
                                      // failed login the values are still in Settings, so the user
                                      // need not fill in the whole form again.
                                      clearFormMemory();
                                      break;
                                  // Sends no event and leaves flag and message as they are; just
                                  // the completion below is called.
                                  case LoginRoute::nothing:
                                      break;
                              }
                              // The error is passed on as it came, empty when there was none, so
                              // the caller can tell the outcome without knowing the route.
                              if (onCompletion) onCompletion(error);
                          });
}

void LoginViewController::showError(const QString &message) {
    setPendingErrorMessage(message);
    m_errorLabel->setText(message);
    m_errorLabel->show();
}

void LoginViewController::hideError() {
    // Both parts are needed: hiding just the label would let the next screen bring the old message
    // back.
    setPendingErrorMessage(std::nullopt);
    m_errorLabel->hide();
}

void LoginViewController::modeToggleAction() {
    loginViewControllerLog.trace();
    // The order matters: once the memory is cleared, restoreFormValues reads empty values and so
    // empties the fields and unticks the box. The other way round the old texts would stay. The
    // form is switched last, so it starts blank in its new mode.
    hideError();
    clearFormMemory();
    restoreFormValues();
    if (s_signupModeActive) {
        showLoginForm(true);
    } else {
        showSignupForm(true);
    }
}

void LoginViewController::restoreFormValues() {
    const Settings &settings = Settings::shared();
    // A value that was not stored gives an empty field. password1 goes to the bottom field and
    // password2 to the middle one, as the two password delegates store them.
    m_userNameField->setStringValue(settings.username.value_or(QString()));
    m_passwordBottomField->setStringValue(settings.password1.value_or(QString()));
    m_passwordMiddleField->setStringValue(settings.password2.value_or(QString()));
    {
        // Without the blocker setChecked would run agreementCheckboxChangedAction and write the
        // value just read back into Settings. The inner block ends the blocking at once, so the
        // user's own clicks are heard.
        const QSignalBlocker blocker(m_agreementCheckbox);
        m_agreementCheckbox->setChecked(settings.tosAccepted);
    }
    // Scores the restored password directly, so the bar matches the field even in sign-in mode,
    // where the middle field has no delegate.
    showStrength(*m_passwordStrengthIndicator, m_passwordMiddleField->stringValue());
    m_userNameField->setFocus(Qt::OtherFocusReason);
}

void LoginViewController::resetPasswordAction() {
    loginViewControllerLog.trace();
    if (m_models.actions) m_models.actions->browser().openPage(ApiPage::recoverByEmail);
}

void LoginViewController::agreementCheckboxChangedAction() {
    // Stores ticking and unticking alike, so a login screen built later starts with the box as the
    // user left it.
    Settings::shared().tosAccepted = m_agreementCheckbox->isChecked();
}

void LoginViewController::controlTextDidChange(LoginUserInputField &field) {
    // Compares addresses to recognise the user name field. The bottom field also reports here when
    // signing in, and its text is passed over.
    if (&field == m_userNameField) Settings::shared().username = field.stringValue();
}

void LoginViewController::openAgreementLink(const QUrl &url) {
    if (m_models.actions) m_models.actions->browser().openUrl(url);
}
