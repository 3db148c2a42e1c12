#pragma once

#include "app/feedback/FeedbackWindow.h"
#include "app/models/ScreenModels.h"

#include <QPointer>

class SendFeedbackWindowController;

// Opens the feedback window for the send-feedback command: the open one again while there is
// one, else a fresh window with an empty form.
class FeedbackWindowOpener final : public FeedbackWindow {
public:
    explicit FeedbackWindowOpener(const ScreenModels &models);
    ~FeedbackWindowOpener() override;

    void show() override;
    // The open window; none once it has closed.
    SendFeedbackWindowController *feedBackWindowController() const;

private:
    ScreenModels m_models;
    QPointer<SendFeedbackWindowController> m_controller;
};
