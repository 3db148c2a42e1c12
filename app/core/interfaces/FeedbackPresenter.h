#pragma once

// The feedback window behind the send-feedback command.
class FeedbackPresenter {
public:
    virtual ~FeedbackPresenter() = default;

    virtual void show() = 0;
};
