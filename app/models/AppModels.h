#pragma once

#include "app/models/AppActionsModel.h"
#include "app/models/PreferencesModel.h"
#include "app/models/ScreenModels.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"

class AppDelegate;
class Settings;

// The models over one application's delegate and the settings it was given, made once by
// whoever builds the windows and kept until after the windows are gone (their screens call in
// while they close).
class AppModels final {
public:
    AppModels(AppDelegate &app, Settings &settings)
        : tunnel(app), session(app), actions(app), preferences(settings) {}
    AppModels(const AppModels &) = delete;
    AppModels &operator=(const AppModels &) = delete;

    ScreenModels screens() { return {&tunnel, &session, &actions, &preferences}; }

    TunnelModel tunnel;
    SessionModel session;
    AppActionsModel actions;
    PreferencesModel preferences;
};
