#pragma once

#include "api/client/UserField.h"
#include "app/models/ScreenModels.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The common part of the account change sheets: the error line, ending the sheet with its
// code, and sending one change to the service. A sheet lives in a panel that the account tab
// shows on the settings window; it ends with 1 once the service took the change and with 0 on
// cancel.
class SheetWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr int cancelCode = 0;
    static constexpr int changedCode = 1;

    explicit SheetWindowController(const ScreenModels &models, QWidget *parent = nullptr);

    // Logs the message as an error and shows it in the error line.
    virtual void showError(const QString &message);
    virtual void cancelAction();
    virtual void saveAction() = 0;

    // Closes the panel the sheet sits in with the code, when the panel was shown on a window;
    // otherwise the sheet stays.
    void endSheet(int code);

    QLabel *errorLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    // The service took a change; the sheet may stay open for a part still to do.
    void changeAccepted();

protected:
    // Lays out the title, the fields, the error line and the buttons.
    void layOut(const QList<QWidget *> &fields);
    // Sends the change; Save stays disabled until the service has answered, so a second press
    // sends nothing. Once the service took it, changeAccepted() is emitted and `onAccepted`
    // runs, or without one the sheet ends with 1; a refusal shows refusalMessage(). Without a
    // delegate or facade nothing is sent.
    void sendChange(UserField field, const QString &newValue,
                    std::optional<QString> oldValue = std::nullopt,
                    std::function<void()> onAccepted = {});
    // What the error line says when the service refuses a change of `field`.
    virtual QString refusalMessage(UserField field) const;

    ScreenModels m_models;
};
