// The feedback window against the fake help desk, and its pictures for the screen renderer
// (screenshots/feedback_*.png under the build folder, screenshots@2x/ at 200 %; looked at, not
// compared).
#include <gtest/gtest.h>

#include "FakeService.h"
#include "PermissionBits.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/feedback/FeedbackWindowOpener.h"
#include "app/ui/feedback/SendFeedbackWindowController.h"
#include "platform/bundle/DeploymentSettings.h"
#include "support/LogCapture.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An upper limit in milliseconds, 20 s, for waits such as those for a reply of the fake service.
constexpr int kPatience = 20'000;

void save(QWidget &widget, const QString &name) {
    saveScreenshot(widget, QStringLiteral("feedback_") + name);
}

// Returns the full path, ready for the file dialog. The open is checked with EXPECT because ASSERT
// would need a function that returns nothing.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &data) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
    return path;
}

// Typed key by key, so the form hears of the input as it would from a user. These values make a
// complete form, and tests below look for this subject and message in the ticket.
void fill(SendFeedbackViewController &form) {
    QTest::keyClicks(form.nameTextField, "Ada Lovelace");
    QTest::keyClicks(form.emailTextField, "ada@example.com");
    QTest::keyClicks(form.subjectTextField, "Tunnel drops");
    QTest::keyClicks(form.messageDescriptionTextField, "It drops after sleep.");
}

// Gives each test its own fake service and an open feedback window that sends to it. The shared
// deployment settings link the two: they are pointed at the service before the window is built and
// put back to defaults after it is gone.
class FeedbackScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        window = new SendFeedbackWindowController;
        window->show();
        // Lets the show events through, so the window is laid out before a test clicks or takes a
        // picture.
        QTest::qWait(30);
    }
    void TearDown() override {
        // A test may have closed the window, which deletes it; the pointer is null then and the
        // delete does nothing. The window goes before the settings are reset and before the
        // service, a member, is destroyed.
        delete window.data();
        DeploymentSettings::setShared(DeploymentSettings());
    }
    SendFeedbackViewController &form() { return window->form(); }
    // As the user picks a file: Choose File…, the path typed as the dialog's file name, Open.
    void pickThroughDialog(const QString &path) {
        QTest::mouseClick(form().addAttachmentButton, Qt::LeftButton);
        // A guarded pointer, since the dialog may be deleted when it closes; the last wait accepts
        // either that or a hidden dialog.
        QPointer<QFileDialog> dialog;
        ASSERT_TRUE(waitUntil([&] {
            dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        })) << "no file dialog";
        EXPECT_EQ(dialog->parentWidget(), window.data());
        // The object names belong to Qt's own file dialog; a dialog drawn by the desktop would
        // have no such child widgets.
        auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(fileName);
        // Typed with the focus in the field, as the user does: without it the dialog takes
        // each typed folder for a choice in its list and rewrites the field.
        QApplication::setActiveWindow(dialog);
        fileName->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return fileName->hasFocus(); }));
        QTest::keyClicks(fileName, path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(buttons);
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(open);
        // A click on a disabled button is lost, so the dialog first gets time to accept the typed
        // name.
        ASSERT_TRUE(waitUntil([&] { return open->isEnabled(); })) << path.toStdString();
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        QTest::qWait(10);
    }
    // May return null: EXPECT_TRUE notes the time-out but doesn't stop, and ASSERT can't be used
    // in a function that returns a value. Callers therefore test the result before they use it.
    // The extra 30 ms let the sheet be laid out for its picture.
    FeedbackResponseViewControllerSheet *waitForSheet() {
        EXPECT_TRUE(waitUntil([&] { return form().responseSheet != nullptr; }, kPatience));
        QTest::qWait(30);
        return form().responseSheet;
    }

    TestHome home;
    FakeService service;
    // Guarded, because the window is deleted in a test that closes it; a plain pointer would
    // dangle in TearDown().
    QPointer<SendFeedbackWindowController> window;
};

}  // namespace

TEST_F(FeedbackScreen, SendsOnlyAFilledFormAndEachTypedFieldCounts) {
    EXPECT_EQ(window->windowTitle(), "Quorlin VPN Feedback");
    EXPECT_FALSE(form().sendFeedbackButton->isEnabled());
    EXPECT_EQ(form().issueTypeComboBox->currentText(), "Feedback");
    EXPECT_EQ(form().selectedTicketType, ZendeskTicketType::feedback);
    EXPECT_TRUE(form().sendFeedbackButton->isDefault());
    save(*window, QStringLiteral("empty"));

    fill(form());
    EXPECT_TRUE(form().sendFeedbackButton->isEnabled());
    // Clearing any one of them disables it again.
    for (QLineEdit *field :
         {form().nameTextField, form().emailTextField, form().subjectTextField}) {
        // Each field is emptied alone and refilled with its own text, so the button's change can
        // only come from that field.
        const QString text = field->text();
        field->clear();
        EXPECT_FALSE(form().sendFeedbackButton->isEnabled())
            << field->accessibleName().toStdString();
        field->setText(text);
        EXPECT_TRUE(form().sendFeedbackButton->isEnabled());
    }
    form().messageDescriptionTextField->setPlainText(" ");
    EXPECT_TRUE(form().sendFeedbackButton->isEnabled());

    // Entry 0 is feedback and entry 1 the bug report: choosing one has to change the selected
    // ticket type, not just the text shown.
    form().issueTypeComboBox->setCurrentIndex(1);
    EXPECT_EQ(form().selectedTicketType, ZendeskTicketType::bug);
    // Every control is named for screen readers.
    for (QWidget *control : std::initializer_list<QWidget *>{
             form().issueTypeComboBox, form().nameTextField, form().emailTextField,
             form().subjectTextField, form().messageDescriptionTextField,
             form().attachmentListTextField, form().addAttachmentButton,
             form().attachDebugLogCheckbox, form().sendFeedbackButton}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    }
    save(*window, QStringLiteral("filled"));
}

TEST_F(FeedbackScreen, TabWalksTheFormAndEnterSendsIt) {
    QApplication::setActiveWindow(window);
    form().issueTypeComboBox->setFocus(Qt::OtherFocusReason);
    // The walk starts after the combo box and ends on it, so the list closes the circle. The send
    // button isn't among the stops: the form is still empty, the button disabled, and Tab passes
    // over disabled controls. Tab also has to leave the message field, where a text editor would
    // by default insert a tab.
    const QList<QWidget *> expected = {
        form().nameTextField,           form().emailTextField,
        form().subjectTextField,        form().messageDescriptionTextField,
        form().attachmentListTextField, form().addAttachmentButton,
        form().attachDebugLogCheckbox,  form().issueTypeComboBox};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << next->accessibleName().toStdString() << " expected, focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName()
                                            : QString())
                   .toStdString();
    }
    fill(form());
    // Return in a one-line field presses the window's default button, which is the send button.
    QTest::keyClick(form().subjectTextField, Qt::Key_Return);
    ASSERT_TRUE(waitForSheet());
    EXPECT_EQ(service.helpDesk().tickets.size(), 1);
}

TEST_F(FeedbackScreen, ASentTicketEndsInThanksAndOkClosesTheWindow) {
    fill(form());
    form().attachDebugLogCheckbox->setChecked(true);
    form().issueTypeComboBox->setCurrentIndex(2);
    QTest::mouseClick(form().sendFeedbackButton, Qt::LeftButton);
    EXPECT_TRUE(form().progressIndicator->isVisible());
    EXPECT_TRUE(form().blurSubview);
    // A second press while the ticket is out sends nothing more.
    EXPECT_FALSE(form().sendFeedbackButton->isEnabled());
    // Calls the action itself, past the disabled button: the action too has to ignore a second
    // send. The single ticket counted below shows that it does.
    form().sendFeedbackAction();
    save(*window, QStringLiteral("sending"));

    FeedbackResponseViewControllerSheet *sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageTextField->text(), "Thank you for your feedback!");
    save(*sheet, QStringLiteral("sheet_success"));
    ASSERT_EQ(service.helpDesk().tickets.size(), 1);
    const auto body = service.helpDesk().tickets.front().json()["request"];
    EXPECT_EQ(body["subject"], "Tunnel drops");
    // Nine diagnostic fields plus the log, which is there because the box is ticked, even though
    // its value turns out empty.
    EXPECT_EQ(body["custom_fields"].size(), 10u);
    // Entry 2 of the combo box arrives as "Suggestion" in the sixth field.
    EXPECT_EQ(body["custom_fields"][5]["value"], "Suggestion");
    // Without the application's delegate: nobody signed in and no log to attach.
    EXPECT_EQ(body["custom_fields"][8]["value"], "not logged in");
    EXPECT_EQ(body["custom_fields"][9]["value"], "");

    QTest::mouseClick(sheet->okButton, Qt::LeftButton);
    // OK after a success closes the window and deletes it, which the guarded pointer shows by
    // turning null.
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }, kPatience));
}

TEST_F(FeedbackScreen, TheTicketCarriesTheHelpDesksSystemValuesAndTheRealSystemInItsText) {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // A made-up name that the ticket's text can be searched for on any machine; it has to be in
    // place before the send.
    qputenv("XDG_CURRENT_DESKTOP", "TestDesk");
    fill(form());
    form().sendFeedbackButton->click();
    ASSERT_TRUE(waitForSheet());
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    ASSERT_EQ(service.helpDesk().tickets.size(), 1);
    const auto request = service.helpDesk().tickets.front().json()["request"];
    // The help-desk account's drop-down values; a value it doesn't list leaves the field empty.
    const std::pair<long long, const char *> systemFields[] = {
        {30617265, "Mac OS"}, {31582329, "mac_os"}, {360006266078, "mac_os"}};
    // The fields are found by their id, so their order in the ticket doesn't matter here. The
    // lambda copies id through an initialiser, because before C++20 a structured binding can't be
    // captured by its name.
    for (const auto &[id, value] : systemFields) {
        const auto &fields = request["custom_fields"];
        const auto found = std::find_if(fields.begin(), fields.end(),
                                        [id = id](const auto &field) { return field["id"] == id; });
        ASSERT_NE(found, fields.end()) << id;
        EXPECT_EQ((*found)["value"], value) << id;
    }
    // The real system goes with the text, after the message as typed.
    const QString body = QString::fromStdString(request["comment"]["body"].get<std::string>());
    EXPECT_TRUE(body.startsWith("It drops after sleep.\n\nSystem: ")) << body.toStdString();
    for (const QString &part :
         {QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QStringLiteral("TestDesk")}) {
        EXPECT_TRUE(body.contains(part)) << part.toStdString() << " not in " << body.toStdString();
    }
}

TEST_F(FeedbackScreen, AfterAnErrorTheFormKeepsItsInputAndSendsAgain) {
    fill(form());
    // Answers the next ticket request with a refusal instead of the fake's normal reply. It is
    // queued once, which leaves the second send to succeed.
    service.enqueue("POST", FakeHelpDesk::requestsPath(),
                    FakeReply::json(422, {{"error", "RecordInvalid"}}));
    form().sendFeedbackButton->click();
    FeedbackResponseViewControllerSheet *sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageTextField->text(),
              "Error while sending your feedback. Please try again later.");
    save(*sheet, QStringLiteral("sheet_error"));
    sheet->okButton->click();
    // Gives a wrongly closed window time to go: a deletion may run through the event loop, and
    // without the wait the check below could pass too early.
    QTest::qWait(30);

    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(form().subjectTextField->text(), "Tunnel drops");
    EXPECT_EQ(form().messageDescriptionTextField->toPlainText(), "It drops after sleep.");
    EXPECT_FALSE(form().progressIndicator->isVisible());
    EXPECT_TRUE(form().sendFeedbackButton->isEnabled());

    form().sendFeedbackButton->click();
    sheet = nullptr;
    // waitForSheet() takes any sheet, and the old one could still be set. Waiting for the success
    // state tells the second sheet from the first.
    EXPECT_TRUE(waitUntil(
        [&] {
            return form().responseSheet &&
                   form().responseSheet->state == FeedbackResponseState::success;
        },
        kPatience));
    // The refused request isn't counted among the tickets, so two sends leave one.
    EXPECT_EQ(service.helpDesk().tickets.size(), 1);
}

// The help desk's refusal may run to megabytes with line breaks in it. The form's log line goes
// into the in-memory log that a later ticket carries: it holds the refusal cut short and on its
// one line, with its whole length; the user sees the same sheet as for any refusal.
TEST_F(FeedbackScreen, ALongRefusalOfTheHelpDeskIsLoggedCutShortOnItsOneLine) {
    fill(form());
    // Each repeated line looks like the start of a log entry, so a refusal written out unchanged
    // would show up as entries of its own. The loop ends at the first size of at least 4 MiB
    // (4,194,304 bytes).
    QByteArray refusal = "{\"error\": \"RecordInvalid\",\n \"details\": [\n";
    while (refusal.size() < 4 * 1024 * 1024) {
        refusal += "\"[2026-12-17 21:00:00.000] [error] [Forged] a line of its own\",\n";
    }
    refusal += "  \"end\"]}\n";
    service.enqueue("POST", FakeHelpDesk::requestsPath(),
                    FakeReply::text(422, refusal, "application/json"));
    // Made before the send, so that the form's log line falls into it.
    LogCapture log;
    form().sendFeedbackButton->click();
    FeedbackResponseViewControllerSheet *sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageTextField->text(),
              "Error while sending your feedback. Please try again later.");

    const QStringList lines = log.linesWith(QStringLiteral("Error while sending feedback: "));
    ASSERT_EQ(lines.size(), 1) << log.text().left(2000).toStdString();
    const QString &line = lines.front();
    // The limit holds for the whole log line, its prefix included, against more than four million
    // bytes received.
    EXPECT_LT(line.size(), 1000) << line.left(2000).toStdString();
    EXPECT_TRUE(line.contains("Could not create ticket. Response: {\"error\": \"RecordInvalid\""))
        << line.toStdString();
    // The full length, a seven-digit number here, has to be in the line even though the text is
    // cut.
    EXPECT_TRUE(line.contains(QString::number(refusal.size()))) << line.toStdString();
    // No line of the log starts where the refusal broke its lines.
    EXPECT_FALSE(log.text().contains("\n\"[2026-12-17 21:00:00.000] [error] [Forged]"))
        << log.text().left(2000).toStdString();
}

TEST_F(FeedbackScreen, AFilePickedInTheDialogIsListedAndUploadedWithTheTicket) {
    QTemporaryDir dir;
    // The space in the name tells two forms apart: the form's list shows it as %20, while the
    // upload carries the name as it is on disk.
    const QString path = writeFile(dir, "my notes.txt", "notes");
    const QString other = writeFile(dir, "other.log", "other");

    pickThroughDialog(other);
    EXPECT_EQ(form().attachmentListTextField->text(), "other.log");
    QTest::mouseClick(form().removeAttachmentButton, Qt::LeftButton);
    EXPECT_EQ(form().attachmentListTextField->text(), "");
    EXPECT_FALSE(form().removeAttachmentButton->isEnabled());
    // A second choice replaces the first.
    pickThroughDialog(other);
    pickThroughDialog(path);
    EXPECT_EQ(form().attachmentListTextField->text(), "my%20notes.txt");
    EXPECT_EQ(form().selectedFiles.size(), 1);
    EXPECT_TRUE(form().removeAttachmentButton->isEnabled());
    EXPECT_FALSE(form().attachmentErrorLabel->isVisible());
    fill(form());
    save(*window, QStringLiteral("attachment_chosen"));

    form().sendFeedbackButton->click();
    ASSERT_TRUE(waitForSheet());
    EXPECT_EQ(form().responseSheet->state, FeedbackResponseState::success);
    // Of all the picks one upload remains: neither the removed choice nor the replaced one is
    // sent.
    ASSERT_EQ(service.helpDesk().uploads.size(), 1);
    EXPECT_EQ(service.helpDesk().uploads.front().fileName, "my notes.txt");
    EXPECT_EQ(service.helpDesk().uploads.front().data, "notes");
    ASSERT_EQ(service.helpDesk().tickets.size(), 1);
    // The ticket refers to the file by the token that the fake gave the upload.
    EXPECT_EQ(service.helpDesk().tickets.front().json()["request"]["comment"]["uploads"][0],
              service.helpDesk().uploads.front().token.toStdString());
}

TEST_F(FeedbackScreen, AFileThatCannotGoIsRefusedInTheFormWithItsReasonAndNeverSent) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString secret = writeFile(dir, "secret.txt", "secret");
    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::WriteOwner));
    // The message has to name the link that was picked, not the file behind it whose missing read
    // permission causes the refusal.
    const QString link = dir.filePath("link-to-secret.txt");
    ASSERT_TRUE(QFile::link(secret, link));
    const QString huge = dir.filePath("huge.bin");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: only its size counts.
        ASSERT_TRUE(file.resize(Zendesk::maxUploadBytes + 1));
    }
    // Exactly at the limit, one byte less than huge.bin, so the pair shows on which side the limit
    // itself falls.
    const QString fits = dir.filePath("just-fits.bin");
    {
        QFile file(fits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(Zendesk::maxUploadBytes));
    }

    struct Case {
        const char *picture;
        QString path;
        QString message;
    };
    const Case cases[] = {
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"refused_fifo", fifo, "\"pipe\" is not a file that can be sent."},
        {"refused_unreadable", link, "\"link-to-secret.txt\" can't be read."},
        {"refused_too_large", huge,
         "\"huge.bin\" is larger than 20 MB, the most that can be sent."},
    };
    // The files' permission bits hold for this thread as for an ordinary user, root or not.
    const PermissionBitsHold asUser;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        pickThroughDialog(c.path);
        EXPECT_TRUE(form().attachmentErrorLabel->isVisible());
        EXPECT_EQ(form().attachmentErrorLabel->text(), c.message);
        EXPECT_EQ(form().attachmentErrorLabel->accessibleName(), c.message);
        // Each refusal leaves the list empty, so the cases don't influence each other and need no
        // removal in between.
        EXPECT_EQ(form().attachmentListTextField->text(), "");
        EXPECT_TRUE(form().selectedFiles.isEmpty());
        save(*window, QString::fromUtf8(c.picture));
    }
    // The limit itself is allowed; the refusal goes with the next good choice.
    pickThroughDialog(fits);
    EXPECT_FALSE(form().attachmentErrorLabel->isVisible());
    EXPECT_EQ(form().attachmentListTextField->text(), "just-fits.bin");
    // Taken out again, so that the ticket at the end goes without a file.
    QTest::mouseClick(form().removeAttachmentButton, Qt::LeftButton);

    // A refused file doesn't stay behind an earlier good one either.
    pickThroughDialog(writeFile(dir, "kept.txt", "kept"));
    pickThroughDialog(fifo);
    // A refusal leaves the earlier choice as it was, neither replaced nor cleared.
    EXPECT_EQ(form().attachmentListTextField->text(), "kept.txt");
    QTest::mouseClick(form().removeAttachmentButton, Qt::LeftButton);

    fill(form());
    form().sendFeedbackButton->click();
    ASSERT_TRUE(waitForSheet());
    EXPECT_TRUE(service.helpDesk().uploads.isEmpty());
    ASSERT_EQ(service.helpDesk().tickets.size(), 1);
    // The key is missing altogether; an empty list would fail here.
    EXPECT_FALSE(
        service.helpDesk().tickets.front().json()["request"]["comment"].contains("uploads"));
}

TEST_F(FeedbackScreen, TheCommandOpensOneWindowAndAFreshOneAfterClosing) {
    FeedbackWindowOpener opener(ScreenModels{});
    opener.show();
    QPointer<SendFeedbackWindowController> first = opener.feedBackWindowController();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // Marks this window. The text must be gone from the one opened after closing, which shows that
    // a new form was built and not the old one shown again.
    first->form().subjectTextField->setText("kept while open");
    opener.show();
    EXPECT_EQ(opener.feedBackWindowController(), first.data());
    QApplication::setActiveWindow(first);
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    // The opener must not keep a pointer to the deleted window, or the next show() could reach for
    // it.
    EXPECT_EQ(opener.feedBackWindowController(), nullptr);
    opener.show();
    ASSERT_TRUE(opener.feedBackWindowController());
    EXPECT_TRUE(opener.feedBackWindowController()->form().subjectTextField->text().isEmpty());
}
