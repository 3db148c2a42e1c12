#pragma once

#include "api/client/ApiCommunicateable.h"
#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"
#include "app/ui/popover/signin/SignInRules.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class LoginUserInputField;
class PasswordStrengthIndicator;
class QCheckBox;
class QLabel;
class QTextBrowser;
class RoundedButton;

// The popover screen on which the user signs in or creates an account: one form in two modes,
// login (user name or e-mail, password) and sign-up (e-mail, password with its strength bar,
// the password again); both need the terms ticked. It reaches the service only through its
// session model.
//
// The container makes a new screen each time it chooses it (for instance after the busy flag
// changed): the mode and the error to show outlive the screen at type level, the typed values
// in the settings store's memory, so the next screen takes them over.
class LoginViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    using ShakeTarget = SignInRules::ShakeTarget;
    using LoginCompletion = std::function<void(std::optional<ApiError> error)>;

    // Without a session model (screenshots, tests) it checks the form and sends nothing.
    explicit LoginViewController(const ScreenModels &models, QWidget *parent = nullptr);
    ~LoginViewController() override;

    // Which form a new screen shows.
    static bool signupModeActive() { return s_signupModeActive; }
    static void setSignupModeActive(bool active) { s_signupModeActive = active; }

    LoginUserInputField *userNameField() const { return m_userNameField; }
    LoginUserInputField *passwordMiddleField() const { return m_passwordMiddleField; }
    LoginUserInputField *passwordBottomField() const { return m_passwordBottomField; }
    QLabel *titleLabel() const { return m_titleLabel; }
    RoundedButton *forgotPasswordButton() const { return m_forgotPasswordButton; }
    QWidget *loginDataView() const { return m_loginDataView; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *haveAccountQuestionLabel() const { return m_haveAccountQuestionLabel; }
    RoundedButton *modeToggleButton() const { return m_modeToggleButton; }
    RoundedButton *actionButton() const { return m_actionButton; }
    PasswordStrengthIndicator *passwordStrengthIndicator() const {
        return m_passwordStrengthIndicator;
    }
    QCheckBox *agreementCheckbox() const { return m_agreementCheckbox; }
    QTextBrowser *agreementLabel() const { return m_agreementLabel; }

    // The error the next screen shows; kept behind the session model, whose application also
    // sets it to explain a sign-out it forced.
    std::optional<QString> pendingErrorMessage() const;

    void setupAppearance();
    void showSignupForm(bool withAnimation);
    void showLoginForm(bool withAnimation);
    void showDataView();
    void updateFocusableFields();
    void mainButtonAction();
    // Signs in with the credentials, busy meanwhile; the container shows what follows.
    void login(const QString &username, const QString &password, bool resetDevices, bool qlImport,
               LoginCompletion onCompletion = {});
    void showError(const QString &message);
    void hideError();
    void modeToggleAction();
    bool checkSignupForm();
    void shakeFields(ShakeTarget target);
    void restoreFormValues();
    void resetPasswordAction();
    void agreementCheckboxChangedAction();
    void performSignup(const QString &username, const QString &password);

    // The screen's delegate: every edit of the user-name field goes into the form memory.
    void controlTextDidChange(LoginUserInputField &field);

protected:
    void showEvent(QShowEvent *event) override;

private:
    class ScreenTextDelegate;

    void viewDidAppear();
    void setPendingErrorMessage(const std::optional<QString> &message);
    void applyForm(bool signupMode);
    void showRefusal(const SignInRules::Refusal &refusal);
    void openAgreementLink(const QUrl &url);

    ScreenModels m_models;
    bool m_appeared = false;
    LoginUserInputField *m_userNameField = nullptr;
    LoginUserInputField *m_passwordMiddleField = nullptr;
    LoginUserInputField *m_passwordBottomField = nullptr;
    QLabel *m_titleLabel = nullptr;
    RoundedButton *m_forgotPasswordButton = nullptr;
    QWidget *m_loginDataView = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_haveAccountQuestionLabel = nullptr;
    RoundedButton *m_modeToggleButton = nullptr;
    RoundedButton *m_actionButton = nullptr;
    PasswordStrengthIndicator *m_passwordStrengthIndicator = nullptr;
    QCheckBox *m_agreementCheckbox = nullptr;
    QTextBrowser *m_agreementLabel = nullptr;
    const QString m_agreementUncheckedErrorMessage;

    static inline bool s_signupModeActive = false;
    // Without a session model the screen keeps its error itself.
    static inline std::optional<QString> s_pendingErrorMessage;
};
