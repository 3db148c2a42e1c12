#pragma once

// The feedback form. It comes later; until then opening it only logs.
class FeedbackWindow {
public:
    virtual ~FeedbackWindow();
    virtual void show();
};
