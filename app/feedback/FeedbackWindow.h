#pragma once

#include "app/core/interfaces/FeedbackPresenter.h"

// The feedback window behind the send-feedback command. The program puts in the real window;
// without one (tests of the core, a build without screens) opening it only logs.
class FeedbackWindow : public FeedbackPresenter {
public:
    ~FeedbackWindow() override;
    void show() override;
};
