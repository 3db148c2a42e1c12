#pragma once

#include "app/models/AppActionsModel.h"
#include "app/models/ScreenModels.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"

class AppDelegate;

// The models over one application's delegate, made once by whoever builds the windows and
// kept until after the windows are gone (their screens call in while they close).
class AppModels final {
public:
    explicit AppModels(AppDelegate &app) : tunnel(app), session(app), actions(app) {}
    AppModels(const AppModels &) = delete;
    AppModels &operator=(const AppModels &) = delete;

    ScreenModels screens() { return {&tunnel, &session, &actions}; }

    TunnelModel tunnel;
    SessionModel session;
    AppActionsModel actions;
};
