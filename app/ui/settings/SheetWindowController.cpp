/*
 * Supplies the widgets and the service round trip shared by the sheets that change a user field.
 * The constructor creates the title, error line and buttons, and layOut() arranges them around the
 * subclass's fields. sendChange() disables Save, sends the request and, when the answer comes,
 * either reports success or shows the refusal in the error line. Cancelling and a success without
 * a callback both finish through endSheet(), which closes the surrounding dialog.
 */
#include "app/ui/settings/SheetWindowController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/models/SessionModel.h"
#include "app/ui/settings/AccountLooks.h"
#include "platform/log/Log.h"

#include <QAccessible>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

static const Log sheetWindowControllerLog("SheetWindowController");

SheetWindowController::SheetWindowController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
    // The line takes no room in the layout until showError() shows it.
    errorLabel->hide();
    saveButton = new QPushButton(this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setDefault(true);
    saveButton->setAutoDefault(true);
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Keeps Enter meaning Save: an auto-default Cancel would become the dialog's default button
    // while it has the focus.
    cancelButton->setAutoDefault(false);
    // The virtual call is resolved at the click, so a subclass's override runs although the
    // connection is made in the base constructor.
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
}

void SheetWindowController::layOut(const QList<QWidget *> &fields) {
    // A widget accepts only one layout, so this is called once for each sheet.
    auto *layout = new QVBoxLayout(this);
    setMinimumWidth(320);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(titleLabel);
    for (QWidget *field : fields) layout->addWidget(field);
    layout->addWidget(errorLabel);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    // The first field takes the focus when the sheet shows.
    if (!fields.isEmpty()) setFocusProxy(fields.first());
    // Tab goes through the fields, then Cancel and Save.
    QWidget *previous = nullptr;
    // Links each widget to the one before it: fields A and B give A to B, B to Cancel, Cancel to
    // Save. Without fields only Cancel to Save is linked.
    for (QWidget *next : fields + QList<QWidget *>{cancelButton, saveButton}) {
        if (previous) setTabOrder(previous, next);
        previous = next;
    }
    for (QPushButton *button : {saveButton, cancelButton}) {
        // Copies the text as it is now, so the button texts have to be set before layOut() is
        // called.
        button->setAccessibleName(button->text());
    }
}

void SheetWindowController::showError(const QString &message) {
    sheetWindowControllerLog.error(message);
    errorLabel->setText(message);
    errorLabel->setAccessibleName(message);
    errorLabel->show();
    // A screen reader announces the message: the focus stays in the field being fixed.
    QAccessibleEvent alert(errorLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void SheetWindowController::cancelAction() {
    endSheet(cancelCode);
}

void SheetWindowController::endSheet(int code) {
    auto *panel = qobject_cast<QDialog *>(window());
    // The sheet stays open when its window is no dialog, when it is itself the window, or when the
    // dialog has no parent.
    if (!panel || panel == static_cast<QWidget *>(this) || !panel->parentWidget()) return;
    panel->done(code);
}

void SheetWindowController::sendChange(UserField field, const QString &newValue,
                                       std::optional<QString> oldValue,
                                       std::function<void()> onAccepted) {
    // Checked before Save is disabled, since without a request no answer would come to enable it
    // again.
    if (!m_models.session || !m_models.session->api()) return;
    saveButton->setEnabled(false);
    m_models.session->api()->updateUser(
        field, newValue,
        [sheet = QPointer<SheetWindowController>(this), field,
         onAccepted = std::move(onAccepted)](std::optional<ApiError> error) {
            // The sheet may be destroyed while the request is under way; the QPointer is then null
            // and the answer is dropped without calling onAccepted.
            if (!sheet) return;
            sheet->saveButton->setEnabled(true);
            if (!error) {
                emit sheet->changeAccepted();
                // A slot connected to changeAccepted() may have deleted the sheet, so the pointer
                // is checked again.
                if (!sheet) return;
                if (onAccepted) {
                    // With a callback the sheet stays open unless the callback ends it.
                    onAccepted();
                } else {
                    sheet->endSheet(changedCode);
                }
                return;
            }
            // The user sees a text chosen by field, while the service's own description goes only
            // to the log.
            sheet->showError(sheet->refusalMessage(field));
            sheetWindowControllerLog.error(error->description());
        },
        std::move(oldValue));
}

QString SheetWindowController::refusalMessage(UserField field) const {
    return changeFailedMessage(field);
}
