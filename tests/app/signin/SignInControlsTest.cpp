// The text inputs, the rich-text helpers and the login form on screen, without a service.

#include "app/core/settings/Settings.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/TextFieldBackgroundView.h"
#include "app/ui/controls/TextViewHelpers.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/signin/DeviceLimitScreens.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>

namespace {

// The character format at a position of the view's text.
QTextCharFormat formatAt(QTextEdit &view, int position) {
    // The cursor is a separate one on the same document, so reading a format moves neither the
    // view's own cursor nor its selection.
    QTextCursor cursor(view.document());
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // wanted one: the format of character 0 is read from cursor position 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(TextViewHelpers, MakeBoldSetsOnlyTheFirstOccurrence) {
    QTextEdit view;
    view.setPlainText("Allow access. Then allow access, and allow access again.");
    TextViewHelpers::makeBold(view, "allow access", 13);
    // indexOf() is case-sensitive by default, so it passes over the capitalised phrase at 0 and
    // finds 19, the occurrence that has to turn bold. lastIndexOf() finds 37, which must stay as
    // it was.
    const int first = view.toPlainText().indexOf("allow access");
    const int second = view.toPlainText().lastIndexOf("allow access");
    EXPECT_EQ(formatAt(view, first).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(view, second).fontWeight(), QFont::Bold);
    // Case-sensitive: "Allow" at the start stays as it was.
    EXPECT_NE(formatAt(view, 0).fontWeight(), QFont::Bold);

    // The HTML holds the formats as well as the text, so comparing it shows that a phrase that is
    // not found changes neither.
    const QString before = view.toHtml();
    TextViewHelpers::makeBold(view, "not in the text", 13);
    EXPECT_EQ(view.toHtml(), before);
}

TEST(TextViewHelpers, LinkedTextLinksTheFirstOccurrenceOfEachPart) {
    QTextBrowser view;
    const QString text = "Terms apply. Read the Terms and the Policy.";
    // "Absent" does not occur in the text: such a part must be passed over without adding text or
    // disturbing the links of the other two.
    TextViewHelpers::setLinkedText(view, text, Qt::gray,
                                   {{"Terms", "https://example.com/terms"},
                                    {"Policy", "https://example.com/policy"},
                                    {"Absent", "https://example.com/absent"}},
                                   std::nullopt, 11);
    EXPECT_EQ(view.toPlainText(), text);
    // The first "Terms" is the one that opens the text, at 0; the one after "Read the", at 22, has
    // to stay plain.
    const QTextCharFormat terms = formatAt(view, 0);
    EXPECT_TRUE(terms.isAnchor());
    EXPECT_EQ(terms.anchorHref(), "https://example.com/terms");
    // Without a link colour a link is white and underlined.
    EXPECT_EQ(terms.foreground().color(), QColor(Qt::white));
    EXPECT_TRUE(terms.fontUnderline());
    EXPECT_FALSE(formatAt(view, text.lastIndexOf("Terms")).isAnchor());
    EXPECT_EQ(formatAt(view, text.indexOf("Policy")).anchorHref(), "https://example.com/policy");
    const QTextCharFormat plain = formatAt(view, text.indexOf("Read"));
    EXPECT_FALSE(plain.isAnchor());
    EXPECT_EQ(plain.foreground().color(), QColor(Qt::gray));
    // Links must not cost the reader the selection of text by mouse. Only this flag is tested, so
    // the view may allow other interactions too.
    EXPECT_TRUE(view.textInteractionFlags() & Qt::TextSelectableByMouse);

    // No links: the whole text styled, no anchor anywhere; a link colour replaces white.
    TextViewHelpers::setLinkedText(view, "Nothing to link", Qt::gray, {}, std::nullopt, 11);
    // The view still held the anchors of the call above, so this also shows that a new text does
    // not inherit the old formats. Every character is checked, as one leftover anchor would be
    // enough to fail.
    for (int i = 0; i < view.toPlainText().size(); ++i) {
        EXPECT_FALSE(formatAt(view, i).isAnchor()) << i;
    }
    TextViewHelpers::setLinkedText(view, "A link", Qt::gray, {{"link", "https://example.com"}},
                                   QColor(Qt::red), 11);
    // Position 2 is the "l" of "link". A given colour replaces the white and also takes the
    // underline away.
    EXPECT_EQ(formatAt(view, 2).foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(formatAt(view, 2).fontUnderline());
}

TEST(LoginUserInputField, PropertyChangesKeepTextEchoModeAndFocus) {
    QWidget window;
    auto *field = new LoginUserInputField(&window);
    // A second widget that accepts focus, so that the field can lose it at the end of the test.
    auto *other = new QLineEdit(&window);
    field->setPlaceholderString(QStringLiteral("E-mail"));
    window.show();
    window.activateWindow();
    // Keyboard focus takes effect only in an active window; without this wait the focus checks
    // below could fail for a reason that has nothing to do with the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus is given to the outer field but has to land on the line edit inside it, as the
    // focusWidget() check below confirms.
    field->setFocus();
    QTest::keyClicks(field->normalTextField(), "alex@example.com");
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->currentColor(), field->focusColor());

    // All of these changes are made while the field has focus. The dark gray must therefore not
    // show yet, while the new focus colour has to reach the palette at once.
    field->setColor(Qt::darkGray);
    field->setFocusColor(Qt::yellow);
    field->setPlaceholderString(QStringLiteral("Retype password"));
    // A layout pass after the changes must not rebuild the line edit in a way that loses its text
    // or focus.
    field->layoutSubviews();
    EXPECT_EQ(field->stringValue(), "alex@example.com");
    EXPECT_EQ(QApplication::focusWidget(), field->normalTextField());
    EXPECT_EQ(field->normalTextField()->palette().color(QPalette::Text), QColor(Qt::yellow));
    // The placeholder doubles as the accessible name, so changing one has to change the other.
    EXPECT_EQ(field->normalTextField()->accessibleName(), "Retype password");

    // Only the display is masked: stringValue() still returns the characters as typed.
    field->setSecure(true);
    EXPECT_EQ(field->normalTextField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->stringValue(), "alex@example.com");
    // Restyling a secure field must not put its echo mode back to normal, which would show the
    // password.
    field->setColor(Qt::blue);
    EXPECT_EQ(field->normalTextField()->echoMode(), QLineEdit::Password);

    // Without focus the field falls back to the colour last given to setColor(), blue, and not to
    // the dark gray set before it.
    other->setFocus();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->currentColor(), QColor(Qt::blue));
}

TEST(TextFieldBackgroundView, CornersIconAndErrorMark) {
    TextFieldBackgroundView view;
    view.resize(240, 40);
    for (const auto &[raw, corner] : {std::pair{0, RoundCorner::none},
                                      {1, RoundCorner::top},
                                      {2, RoundCorner::bottom},
                                      {7, RoundCorner::none},
                                      {-1, RoundCorner::none}}) {
        // Raw values outside 0 to 2 mean no rounding. As 7 comes right after 2, the view must
        // really go back to none; keeping the previous bottom corner would fail.
        view.setRoundCorners(raw);
        EXPECT_EQ(view.roundCorner(), corner) << raw;
    }
    const auto plain = TextFieldBackgroundView::geometry(40, false, false);
    EXPECT_DOUBLE_EQ(plain.left, 8);
    EXPECT_DOUBLE_EQ(plain.right, 8);
    // The expected numbers add up: on the left 12 inset + 16 icon + 8 plain margin = 36, on the
    // right 12 + 16 = 28.
    const auto both = TextFieldBackgroundView::geometry(40, true, true);
    EXPECT_DOUBLE_EQ(both.iconSize, 16);
    EXPECT_DOUBLE_EQ(both.inset, 12);
    EXPECT_DOUBLE_EQ(both.left, 36);
    EXPECT_DOUBLE_EQ(both.right, 28);

    // The text goes in first, so the setters after it have to keep it while they change echo mode,
    // icon and error.
    view.setStringValue("typed");
    view.setSecure(true);
    view.setIconImage("ic_logo");
    view.setErrorString(QStringLiteral("Wrong e-mail"));
    EXPECT_EQ(view.stringValue(), "typed");
    EXPECT_EQ(view.normalTextField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.normalTextField()->accessibleDescription(), "Wrong e-mail");
    // Ties the computed geometry to the real layout: the view is 40 high with both icon and error
    // set, so its line edit starts at the 36 expected above, although the view was never shown.
    EXPECT_EQ(view.normalTextField()->geometry().left(), 36);
}

// The login screen as the container shows it, without a delegate: the form checks itself
// and sends nothing.
class LoginForm : public ::testing::Test {
protected:
    LoginForm()
        : defaults(folder.filePath("settings.plist")),
          settings(defaults),
          container(ScreenModels{}) {
        // The shared settings have to be in place before show() asks for a login screen, since the
        // screen writes the typed values there. The sign-up mode is static and outlives a screen,
        // so each test starts by setting it to login.
        Settings::setShared(&settings);
        LoginViewController::setSignupModeActive(false);
        container.show();
    }
    // This body runs before the members are destroyed, so the shared pointer is cleared while the
    // settings object still exists.
    ~LoginForm() override {
        LoginViewController::setSignupModeActive(false);
        Settings::setShared(nullptr);
    }

    // Each call makes the container build a new login screen, so callers must go on with the
    // returned pointer and drop the one they had. The result is null if the container shows
    // another kind of screen. Pending events are handled first, so that visibility and layout are
    // settled for the checks.
    LoginViewController *show() {
        container.showScreen(ContainerScreen::login, false);
        auto *screen = qobject_cast<LoginViewController *>(container.shownScreen());
        QCoreApplication::processEvents();
        return screen;
    }

    // Sends one key press per character to the inner line edit, so the form reacts after each one
    // as it does for a user. The keys add to what the field already holds.
    static void type(LoginUserInputField *field, const QString &text) {
        QTest::keyClicks(field->normalTextField(), text);
    }

    // Members are built in this order and destroyed in reverse: the defaults need the folder's
    // path, the settings need the defaults, and the folder is removed last.
    QTemporaryDir folder;
    UserDefaults defaults;
    Settings settings;
    MainContainerViewController container;
};

TEST_F(LoginForm, ModeAndTypedValuesOutliveTheScreen) {
    LoginViewController *screen = show();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->passwordMiddleField()->isVisible());
    screen->modeToggleAction();
    EXPECT_TRUE(LoginViewController::signupModeActive());
    EXPECT_TRUE(screen->passwordMiddleField()->isVisible());
    EXPECT_EQ(screen->actionButton()->text(), "Sign up");

    type(screen->userNameField(), "new@example.com");
    type(screen->passwordMiddleField(), "Abcdef1!");
    // A strong password and the repeat still empty: already asks for the same twice.
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), "Both passwords have to be the same.");
    // "Abcdef1!" earns one point each for more than five characters, mixed case, a digit and a
    // special character. The fifth point would take 13 characters.
    EXPECT_EQ(screen->passwordStrengthIndicator()->strengthScore(), 4);
    EXPECT_EQ(screen->passwordStrengthIndicator()->accessibleDescription(), "4 of 5");
    // The message goes away as soon as the repeat matches, without a press of the action button.
    type(screen->passwordBottomField(), "Abcdef1!");
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    screen->agreementCheckbox()->click();
    // Nothing has been submitted yet: typing and ticking alone have to store the values, or the
    // next screen would have nothing to restore.
    EXPECT_EQ(settings.username, "new@example.com");
    EXPECT_EQ(settings.password2, "Abcdef1!");
    EXPECT_EQ(settings.password1, "Abcdef1!");
    EXPECT_TRUE(settings.tosAccepted);

    // The container makes a new screen: same mode, same values, strength bar scored again.
    screen = show();
    EXPECT_TRUE(screen->passwordMiddleField()->isVisible());
    EXPECT_EQ(screen->userNameField()->stringValue(), "new@example.com");
    EXPECT_EQ(screen->passwordMiddleField()->stringValue(), "Abcdef1!");
    EXPECT_EQ(screen->passwordBottomField()->stringValue(), "Abcdef1!");
    EXPECT_TRUE(screen->agreementCheckbox()->isChecked());
    EXPECT_EQ(screen->passwordStrengthIndicator()->strengthScore(), 4);

    // Toggling empties the fields and unticks the box.
    screen->modeToggleAction();
    EXPECT_FALSE(LoginViewController::signupModeActive());
    EXPECT_EQ(screen->userNameField()->stringValue(), "");
    EXPECT_EQ(screen->passwordBottomField()->stringValue(), "");
    EXPECT_FALSE(screen->agreementCheckbox()->isChecked());
    // The stored values have to go together with the fields, or the next screen would bring back
    // what the toggle emptied.
    EXPECT_FALSE(settings.password1 || settings.password2 || settings.username);
}

TEST_F(LoginForm, LoginPasswordIsNeverKeptAndRefusalsSayWhy) {
    LoginViewController *screen = show();
    type(screen->userNameField(), "alex@example.com");
    // Login mode uses the bottom field for its password; the middle one is hidden.
    type(screen->passwordBottomField(), "Correct-Horse-7");
    EXPECT_EQ(settings.username, "alex@example.com");
    // Unlike in sign-up mode, where both passwords are stored while typing, only the user name is
    // kept here.
    EXPECT_FALSE(settings.password1 || settings.password2);
    // Both fields are filled but the box is not ticked, so the form's own check stops at the terms
    // and no delegate is needed.
    screen->actionButton()->click();
    EXPECT_EQ(screen->errorLabel()->text(),
              "You have to accept our terms of service, cookie policy and privacy policy to use "
              "our service.");
    // The error outlives the screen until a mode toggle or a successful login.
    screen = show();
    // isVisibleTo() asks whether the label would show if the screen did, so the answer does not
    // depend on the windows around it.
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->pendingErrorMessage(), screen->errorLabel()->text());
    screen->modeToggleAction();
    // The toggle has to drop the pending message and not just hide the label, or the next screen
    // would show it again.
    EXPECT_FALSE(screen->pendingErrorMessage());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
}

TEST_F(LoginForm, SignupFormAndImportScreenNameEveryControlForTheKeyboard) {
    // The roles a tab stop may have: a control that reports any other role to assistive tools
    // fails the check.
    const QSet<QAccessible::Role> roles = {QAccessible::PushButton, QAccessible::CheckBox,
                                           QAccessible::EditableText};
    // Walks all widgets of a screen and checks those reachable with Tab. A failing ASSERT leaves
    // only this lambda, so the test goes on with its next step.
    const auto check = [&](QWidget &screen, const std::string &what) {
        QWidget *first = nullptr;
        // Counts default buttons; inside the lambda it hides the fixture's member of the same
        // name.
        int defaults = 0;
        for (QWidget *widget : screen.findChildren<QWidget *>()) {
            // Counted before the tab-stop filter below, so a default button is found even if Tab
            // does not reach it.
            if (auto *button = qobject_cast<QPushButton *>(widget)) {
                defaults += button->isDefault() && button->isVisible() ? 1 : 0;
            }
            // Controls hidden in the current mode are skipped, since the keyboard cannot reach
            // them; a screen must therefore be on show before it is checked.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible()) continue;
            if (!first) first = widget;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr) << what;
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << what << " " << widget->metaObject()->className();
            EXPECT_TRUE(roles.contains(accessible->role())) << what;
        }
        EXPECT_EQ(defaults, 1) << what;
        // Without at least one tab stop the loop would have checked nothing and the screen would
        // pass unexamined.
        EXPECT_NE(first, nullptr) << what;
    };
    LoginViewController *screen = show();
    // Sign-up mode is the fuller form: it adds the second password field to the controls that are
    // checked.
    screen->modeToggleAction();
    check(*screen, "sign-up");
    // Both passwords are secure fields; the e-mail is not.
    EXPECT_EQ(screen->passwordMiddleField()->normalTextField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->passwordBottomField()->normalTextField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->userNameField()->normalTextField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen->passwordMiddleField()->normalTextField()->accessibleName(), "Password");
    EXPECT_EQ(screen->passwordBottomField()->normalTextField()->accessibleName(),
              "Retype password");

    auto *import = new UserImportViewController();
    // Shown first because the check passes over invisible widgets.
    container.showViewController(import, false);
    check(*import, "user import");
    EXPECT_EQ(import->actionButton()->accessibleName(), "Got it!");
}

}  // namespace
