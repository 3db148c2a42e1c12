#pragma once

#include "app/core/connectivity/ConnectionCheckerResult.h"
#include "app/core/connectivity/ConnectionCheckerStep.h"

// Hears how a connectivity check goes: the start and outcome of every probe, then the end of
// the run with the outcome of its last probe. Called on the main thread.
class ConnectionCheckerDelegate {
public:
    virtual ~ConnectionCheckerDelegate() = default;

    virtual void onCheckStart(ConnectionCheckerStep step) = 0;
    virtual void onCheckEnd(ConnectionCheckerResult result) = 0;
    virtual void onCheckComplete(ConnectionCheckerStep step, ConnectionCheckerResult result) = 0;
};
