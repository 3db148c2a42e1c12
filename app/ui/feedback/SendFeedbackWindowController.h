#pragma once

#include "app/feedback/FeedbackForm.h"
#include "app/models/ScreenModels.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

enum class FeedbackResponseState { success, error };

// The sheet that reports how the ticket went. Its OK closes the feedback window after a
// success; after an error it closes only itself, so the form keeps what the user wrote.
class FeedbackResponseViewControllerSheet final : public QDialog {
    Q_OBJECT

public:
    explicit FeedbackResponseViewControllerSheet(QWidget *parent);

    FeedbackResponseState state = FeedbackResponseState::success;
    // Said instead of the general failure text when there is more to tell.
    QString errorText;

    void updateView();

    QLabel *messageTextField = nullptr;
    QLabel *imageView = nullptr;
    QPushButton *okButton = nullptr;
};

// The form: ticket type, name, e-mail, subject, message, a file and the log, then Send.
class SendFeedbackViewController final : public QWidget {
    Q_OBJECT

public:
    explicit SendFeedbackViewController(const ScreenModels &models, QWidget *parent = nullptr);

    static QStringList ticketTypeNames();

    void validateForm();
    // A confirmed choice of the file panel; a file that can't be sent is refused with its
    // reason and the earlier choice stays.
    void chooseAttachment(const QUrl &url);
    void removeAttachment();
    void sendFeedbackAction();
    void handleTicketResponse(const std::optional<ZendeskTicket> &ticket,
                              const std::optional<ZendeskError> &error);

    // What the form reports besides the user's texts, as the program stands now.
    FeedbackEnvironment currentEnvironment() const;

    ZendeskTicketType selectedTicketType = ZendeskTicketType::feedback;
    QList<LocalFile> selectedFiles;

    QComboBox *issueTypeComboBox = nullptr;
    QLineEdit *nameTextField = nullptr;
    QLineEdit *emailTextField = nullptr;
    QLineEdit *subjectTextField = nullptr;
    QPlainTextEdit *messageDescriptionTextField = nullptr;
    QLineEdit *attachmentListTextField = nullptr;
    QPushButton *addAttachmentButton = nullptr;
    QPushButton *removeAttachmentButton = nullptr;
    QLabel *attachmentErrorLabel = nullptr;
    QProgressBar *progressIndicator = nullptr;
    QPushButton *sendFeedbackButton = nullptr;
    QCheckBox *attachDebugLogCheckbox = nullptr;
    // The dimming over the form while a ticket is on its way.
    QPointer<QWidget> blurSubview;
    // The sheet on show, for tests and the end of the window.
    QPointer<FeedbackResponseViewControllerSheet> responseSheet;

signals:
    // The user read the success and pressed OK.
    void finished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void changeTicketTypeAction(int index);
    void addAttachmentFileAction();
    void updateAttachmentList();
    void showProgress();
    void hideProgress();
    void showErrorDialog(const ZendeskError &error);
    void showSuccessDialog();
    void presentSheet(FeedbackResponseState state, const QString &errorText);

    ScreenModels m_models;
    QWidget *m_fields = nullptr;
    bool m_sending = false;
};

// The feedback window: a fresh form each time it is opened, gone when it closes.
class SendFeedbackWindowController final : public QWidget {
    Q_OBJECT

public:
    explicit SendFeedbackWindowController(const ScreenModels &models = {},
                                          QWidget *parent = nullptr);

    SendFeedbackViewController &form() { return *m_form; }

private:
    SendFeedbackViewController *m_form;
};
