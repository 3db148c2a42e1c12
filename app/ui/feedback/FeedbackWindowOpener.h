#pragma once

#include "app/feedback/FeedbackWindow.h"

#include <QPointer>

class AppDelegate;
class SendFeedbackWindowController;

// Opens the feedback window for the send-feedback command: the open one again while there is
// one, else a fresh window with an empty form.
class FeedbackWindowOpener final : public FeedbackWindow {
public:
    explicit FeedbackWindowOpener(AppDelegate *app);
    ~FeedbackWindowOpener() override;

    void show() override;
    // The open window; none once it has closed.
    SendFeedbackWindowController *feedBackWindowController() const;

private:
    AppDelegate *m_app;
    QPointer<SendFeedbackWindowController> m_controller;
};
