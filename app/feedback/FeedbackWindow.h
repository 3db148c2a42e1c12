#pragma once

// The feedback window behind the send-feedback command. The program puts in the real window;
// without one (tests of the core, a build without screens) opening it only logs.
class FeedbackWindow {
public:
    virtual ~FeedbackWindow();
    virtual void show();
};
