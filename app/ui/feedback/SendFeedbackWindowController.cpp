/*
 * Builds the feedback window: a form that gathers a ticket, sends it and reports the outcome in a
 * sheet. Text edits run validateForm, which enables Send once the form is complete and no ticket
 * is out. sendFeedbackAction locks the form through showProgress and hands the ticket to
 * FeedbackSender, whose answer returns to handleTicketResponse. An error unlocks the form for
 * another try; a success leaves it locked until the sheet is dismissed, when finished() closes the
 * window.
 */
#include "app/ui/feedback/SendFeedbackWindowController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/feedback/FeedbackSender.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/ui/controls/Images.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

static const Log sendFeedbackWindowControllerLog("SendFeedbackWindowController");

namespace {

QString sheetText(FeedbackResponseState state) {
    return state == FeedbackResponseState::success
               ? localizedString("feedbackResponseSuccessMessage", "Thank you for your feedback!")
               : localizedString("feedbackResponseErrorMessage",
                                 "Error while sending your feedback. Please try again later.");
}

QString sheetImage(FeedbackResponseState state) {
    return state == FeedbackResponseState::success ? QStringLiteral("ic_feedback_success")
                                                   : QStringLiteral("ic_feedback_error");
}

// A line edit named for screen readers by its label.
QLineEdit *textField(const QString &name, QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(name);
    return field;
}

}  // namespace

FeedbackResponseViewControllerSheet::FeedbackResponseViewControllerSheet(QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FeedbackResponseViewControllerSheet"));
    // Blocks the feedback window only; the program's other windows stay usable.
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    imageView = new QLabel(this);
    imageView->setAlignment(Qt::AlignCenter);
    messageTextField = new QLabel(this);
    messageTextField->setWordWrap(true);
    messageTextField->setAlignment(Qt::AlignCenter);
    okButton = new QPushButton(localizedString("feedbackResponseOk", "OK"), this);
    okButton->setAccessibleName(okButton->text());
    okButton->setDefault(true);
    layout->addWidget(imageView);
    layout->addWidget(messageTextField);
    layout->addWidget(okButton, 0, Qt::AlignCenter);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(320);
}

// Reads `state` and `errorText` once, so both have to be set before the call. The error's own text
// is shown only in the error state and only if it isn't empty; otherwise the general message for
// the state is used.
void FeedbackResponseViewControllerSheet::updateView() {
    imageView->setPixmap(Images::pixmap(sheetImage(state), QSize(48, 48), devicePixelRatioF()));
    const QString text = state == FeedbackResponseState::error && !errorText.isEmpty()
                             ? errorText
                             : sheetText(state);
    messageTextField->setText(text);
    // The sheet's text is what a screen reader announces first.
    setAccessibleName(text);
    setWindowTitle(text);
}

SendFeedbackViewController::SendFeedbackViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    sendFeedbackWindowControllerLog.trace();
    setObjectName(QStringLiteral("SendFeedbackViewController"));
    auto *outer = new QVBoxLayout(this);
    // Holds every input but not the Send button or the progress bar, so showProgress can disable
    // the inputs with one call while the bar keeps its normal look.
    m_fields = new QWidget(this);
    auto *form = new QFormLayout(m_fields);
    form->setContentsMargins(0, 0, 0, 0);

    issueTypeComboBox = new QComboBox(m_fields);
    issueTypeComboBox->addItems(ticketTypeNames());
    // The box's signal is connected only at the end of the constructor, so this does not run
    // changeTicketTypeAction and selectedTicketType keeps its initial value.
    issueTypeComboBox->setCurrentIndex(0);
    const QString typeLabel = localizedString("feedbackTicketTypeLabel", "Type");
    issueTypeComboBox->setAccessibleName(typeLabel);
    form->addRow(typeLabel, issueTypeComboBox);

    const QString nameLabel = localizedString("feedbackNameLabel", "Name");
    nameTextField = textField(nameLabel, m_fields);
    form->addRow(nameLabel, nameTextField);
    const QString emailLabel = localizedString("feedbackEmailLabel", "E-mail");
    emailTextField = textField(emailLabel, m_fields);
    form->addRow(emailLabel, emailTextField);
    const QString subjectLabel = localizedString("feedbackSubjectLabel", "Subject");
    subjectTextField = textField(subjectLabel, m_fields);
    form->addRow(subjectLabel, subjectTextField);

    const QString messageLabel = localizedString("feedbackMessageLabel", "Message");
    messageDescriptionTextField = new QPlainTextEdit(m_fields);
    messageDescriptionTextField->setAccessibleName(messageLabel);
    // Tab leaves the message for the next control rather than typing a tab.
    messageDescriptionTextField->setTabChangesFocus(true);
    form->addRow(messageLabel, messageDescriptionTextField);

    const QString fileLabel = localizedString("feedbackAttachmentLabel", "File");
    attachmentListTextField = textField(fileLabel, m_fields);
    // Shows the choice only; its text is set by updateAttachmentList from selectedFiles.
    attachmentListTextField->setReadOnly(true);
    addAttachmentButton =
        new QPushButton(localizedString("feedbackAddAttachment", "Choose File…"), m_fields);
    addAttachmentButton->setAccessibleName(addAttachmentButton->text());
    removeAttachmentButton =
        new QPushButton(localizedString("feedbackRemoveAttachment", "Remove File"), m_fields);
    removeAttachmentButton->setAccessibleName(removeAttachmentButton->text());
    // Nothing is chosen yet; updateAttachmentList enables the button together with the first file.
    removeAttachmentButton->setEnabled(false);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(attachmentListTextField, 1);
    fileRow->addWidget(addAttachmentButton);
    fileRow->addWidget(removeAttachmentButton);
    form->addRow(fileLabel, fileRow);
    attachmentErrorLabel = new QLabel(m_fields);
    attachmentErrorLabel->setWordWrap(true);
    attachmentErrorLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
    attachmentErrorLabel->setAccessibleDescription(fileLabel);
    attachmentErrorLabel->hide();
    form->addRow(QString(), attachmentErrorLabel);

    attachDebugLogCheckbox = new QCheckBox(
        localizedString("feedbackAttachDebugLog", "Attach the application's log"), m_fields);
    attachDebugLogCheckbox->setAccessibleName(attachDebugLogCheckbox->text());
    form->addRow(QString(), attachDebugLogCheckbox);
    outer->addWidget(m_fields, 1);

    auto *bottom = new QHBoxLayout;
    progressIndicator = new QProgressBar(this);
    // An empty range from 0 to 0 turns the bar into a busy indicator, since no amount of progress
    // is reported.
    progressIndicator->setRange(0, 0);
    progressIndicator->setTextVisible(false);
    progressIndicator->setMaximumWidth(120);
    progressIndicator->setAccessibleName(localizedString("feedbackSending", "Sending"));
    progressIndicator->hide();
    sendFeedbackButton = new QPushButton(localizedString("feedbackSendButton", "Send"), this);
    sendFeedbackButton->setAccessibleName(sendFeedbackButton->text());
    sendFeedbackButton->setDefault(true);
    sendFeedbackButton->setAutoDefault(true);
    sendFeedbackButton->setEnabled(false);
    bottom->addWidget(progressIndicator);
    bottom->addStretch(1);
    bottom->addWidget(sendFeedbackButton);
    outer->addLayout(bottom);

    connect(issueTypeComboBox, &QComboBox::currentIndexChanged, this,
            &SendFeedbackViewController::changeTicketTypeAction);
    for (QLineEdit *field : {nameTextField, emailTextField, subjectTextField}) {
        connect(field, &QLineEdit::textChanged, this, &SendFeedbackViewController::validateForm);
        // Default buttons answer Return only inside a QDialog, which this is not, so the line
        // edits click Send themselves. A click on a disabled button does nothing, so Return in an
        // incomplete form sends nothing.
        connect(field, &QLineEdit::returnPressed, sendFeedbackButton, &QPushButton::click);
    }
    connect(messageDescriptionTextField, &QPlainTextEdit::textChanged, this,
            &SendFeedbackViewController::validateForm);
    connect(addAttachmentButton, &QPushButton::clicked, this,
            &SendFeedbackViewController::addAttachmentFileAction);
    connect(removeAttachmentButton, &QPushButton::clicked, this,
            &SendFeedbackViewController::removeAttachment);
    connect(sendFeedbackButton, &QPushButton::clicked, this,
            &SendFeedbackViewController::sendFeedbackAction);
}

// The names are raw values, not translated texts, because changeTicketTypeAction turns the chosen
// text back into a type.
QStringList SendFeedbackViewController::ticketTypeNames() {
    QStringList names;
    for (ZendeskTicketType type : allZendeskTicketTypes()) names.append(rawValue(type));
    return names;
}

void SendFeedbackViewController::changeTicketTypeAction(int index) {
    // A text that matches no type leaves the earlier choice in place.
    if (const auto type = zendeskTicketType(issueTypeComboBox->itemText(index))) {
        selectedTicketType = *type;
    }
}

// Runs at each text edit and again from hideProgress. The m_sending test keeps Send disabled while
// a ticket is out, however complete the fields are.
void SendFeedbackViewController::validateForm() {
    sendFeedbackButton->setEnabled(
        !m_sending && isFeedbackFormComplete(nameTextField->text(), emailTextField->text(),
                                             subjectTextField->text(),
                                             messageDescriptionTextField->toPlainText()));
}

void SendFeedbackViewController::addAttachmentFileAction() {
    if (!window()) return;
    auto *panel = new QFileDialog(
        window(), localizedString("feedbackChooseFileTitle", "Choose a file to send"));
    // open() returns at once, so the panel lives on the heap, reports through fileSelected and
    // deletes itself when closed. Cancelling sends no fileSelected and leaves the current
    // attachment alone.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // FIFOs, sockets and devices are listed too: picking one is answered with why it can't
    // go, rather than with an Open button that stays grey.
    panel->setFilter(panel->filter() | QDir::System);
    panel->setWindowModality(Qt::WindowModal);
    // The dialog drawn by Qt itself reports the choice as a path only; urlSelected comes from
    // the desktop's own dialog, which this one never is.
    connect(panel, &QFileDialog::fileSelected, this,
            [this](const QString &path) { chooseAttachment(QUrl::fromLocalFile(path)); });
    panel->open();
}

// Takes one file at a time. A refused file only shows its reason and leaves an earlier choice in
// selectedFiles, so that one is still sent.
void SendFeedbackViewController::chooseAttachment(const QUrl &url) {
    sendFeedbackWindowControllerLog.debug(QStringLiteral("file chosen: %1").arg(url.toString()));
    if (const auto problem = attachmentProblem(url.toLocalFile())) {
        attachmentErrorLabel->setText(*problem);
        attachmentErrorLabel->setAccessibleName(*problem);
        attachmentErrorLabel->show();
        return;
    }
    attachmentErrorLabel->hide();
    // Replaces the list rather than adding to it: choosing a.png and then b.png leaves only b.png.
    selectedFiles = {LocalFile::fromUrl(url)};
    updateAttachmentList();
}

void SendFeedbackViewController::removeAttachment() {
    selectedFiles.clear();
    attachmentErrorLabel->hide();
    updateAttachmentList();
}

// Brings the shown text and the remove button in step with selectedFiles, so it has to follow each
// change of that list.
void SendFeedbackViewController::updateAttachmentList() {
    attachmentListTextField->setText(attachmentListText(selectedFiles));
    removeAttachmentButton->setEnabled(!selectedFiles.isEmpty());
}

FeedbackEnvironment SendFeedbackViewController::currentEnvironment() const {
    FeedbackEnvironment environment;
    environment.productName = Bundle::name();
    environment.shortVersion = Bundle::version();
    environment.buildVersion = Bundle::build();
    environment.systemVersion = systemDescription();
    // The product and system values are filled in before this, so they are present even without
    // the models. With either model null, both the account name and the log are left out.
    if (!m_models.session || !m_models.actions) return environment;
    // With no current user the account name stays at its default.
    if (const User *user = m_models.session->currentUser()) {
        environment.accountUserName = user->username;
    }
    // Read whether or not the log box is ticked; the box's state goes to feedbackCustomFields
    // separately.
    environment.logText = m_models.actions->logText();
    return environment;
}

void SendFeedbackViewController::sendFeedbackAction() {
    // The button is disabled while sending, but this also stops a direct second call from sending
    // the same ticket twice.
    if (m_sending) return;
    showProgress();
    const FeedbackEnvironment environment = currentEnvironment();
    FeedbackTicket ticket;
    ticket.name = nameTextField->text();
    ticket.email = emailTextField->text();
    // The message is built from the typed text together with the environment, so the environment
    // has to be gathered first.
    ticket.message = ticketMessage(messageDescriptionTextField->toPlainText(), environment);
    ticket.subject = subjectTextField->text();
    ticket.customFields = feedbackCustomFields(selectedTicketType, ticket.name,
                                               attachDebugLogCheckbox->isChecked(), environment);
    // The list never holds more than one file, as chooseAttachment replaces it, so the first is
    // the whole attachment. With none chosen the path stays at its default.
    if (!selectedFiles.isEmpty())
        ticket.attachmentPath = selectedFiles.front().fileUrl.toLocalFile();
    // The window can be closed, and the form deleted with it, before the answer comes. The
    // QPointer is then null and the answer is dropped instead of reaching a deleted form.
    QPointer<SendFeedbackViewController> alive(this);
    FeedbackSender::send(
        ticket, [alive](std::optional<ZendeskTicket> created, std::optional<ZendeskError> error) {
            if (alive) alive->handleTicketResponse(created, error);
        });
}

// m_sending is set first, so a validateForm call from here on cannot enable Send again.
void SendFeedbackViewController::showProgress() {
    m_sending = true;
    auto *overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("blurSubview"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 26 out of 255 is about 10 percent black, which dims the form but leaves it
    // readable.
    overlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 26);"));
    // The overlay is in no layout, so its size is set by hand here and kept up to date by
    // resizeEvent.
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
    blurSubview = overlay;
    // Nothing on the form can be changed or sent a second time while the ticket is out.
    m_fields->setEnabled(false);
    sendFeedbackButton->setEnabled(false);
    progressIndicator->show();
}

void SendFeedbackViewController::hideProgress() {
    // Has to come before validateForm below, which would otherwise leave Send disabled.
    m_sending = false;
    progressIndicator->hide();
    if (blurSubview) blurSubview->deleteLater();
    // deleteLater keeps the overlay alive until control returns to the event loop; clearing the
    // pointer now stops resizeEvent from touching it meanwhile.
    blurSubview = nullptr;
    m_fields->setEnabled(true);
    validateForm();
}

void SendFeedbackViewController::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (blurSubview) blurSubview->setGeometry(rect());
}

void SendFeedbackViewController::handleTicketResponse(const std::optional<ZendeskTicket> &ticket,
                                                      const std::optional<ZendeskError> &error) {
    // Only a ticket without an error counts as success. An answer with neither is treated as a
    // failure and gets a default ZendeskError.
    if (error || !ticket) {
        showErrorDialog(error.value_or(ZendeskError{}));
        return;
    }
    showSuccessDialog();
}

void SendFeedbackViewController::showErrorDialog(const ZendeskError &error) {
    // The form is unlocked with its contents kept, so once the sheet is dismissed the same
    // feedback can be sent again. The log gets the error's description, while the sheet gets its
    // user message.
    hideProgress();
    sendFeedbackWindowControllerLog.error(QStringLiteral("Error while sending feedback: ") +
                                          error.logDescription());
    presentSheet(FeedbackResponseState::error, error.userMessage);
}

void SendFeedbackViewController::showSuccessDialog() {
    // hideProgress is not called: the window closes with the sheet, and a form left locked cannot
    // send the same ticket again.
    presentSheet(FeedbackResponseState::success, QString());
}

void SendFeedbackViewController::presentSheet(FeedbackResponseState state,
                                              const QString &errorText) {
    auto *sheet = new FeedbackResponseViewControllerSheet(window());
    // open() below does not wait, so the sheet has to outlive this call and deletes itself when
    // closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->state = state;
    sheet->errorText = errorText;
    // Comes after state and errorText are set, because the sheet does not follow later changes to
    // them.
    sheet->updateView();
    responseSheet = sheet;
    // Escape reads as OK: after a success the window goes, after an error the form stays.
    connect(sheet, &QDialog::finished, this, [this, state] {
        // QDialog emits its finished signal for both accept and reject. `state` is captured by
        // value, so the handler need not read it from the sheet.
        if (state == FeedbackResponseState::success) emit finished();
    });
    sheet->open();
    sheet->okButton->setFocus();
}

SendFeedbackWindowController::SendFeedbackWindowController(const ScreenModels &models,
                                                           QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("sendFeedbackWindowController"));
    // Deleting itself on close also clears the QPointer in FeedbackWindowOpener, so the next
    // show() makes a new window with an empty form.
    setAttribute(Qt::WA_DeleteOnClose);
    // The application's name takes the place of "%@" after the lookup, so a translation can put it
    // anywhere in the title.
    setWindowTitle(localizedString("SendFeedbackWindowControllerWindowDidLoad", "%@ VPN Feedback")
                       .replace(QStringLiteral("%@"), MVConstants::appName()));
    auto *layout = new QVBoxLayout(this);
    m_form = new SendFeedbackViewController(models, this);
    layout->addWidget(m_form);
    // Last step of a successful send: dismissing the sheet makes the form emit finished(), which
    // closes and so deletes the window.
    connect(m_form, &SendFeedbackViewController::finished, this, &QWidget::close);
    // Escape closes the window as its close button does; the form's text goes with it.
    auto *cancel = new QShortcut(QKeySequence::Cancel, this);
    connect(cancel, &QShortcut::activated, this, &QWidget::close);
    resize(520, 560);
}
