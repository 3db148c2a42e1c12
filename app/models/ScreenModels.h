#pragma once

class AppActionsModel;
class PreferencesModel;
class SessionModel;
class TunnelModel;

// What the windows hand their screens: the models each screen binds to. A null member (the
// screenshot and widget tests) leaves the screen showing its resting state and makes its
// actions do nothing.
struct ScreenModels {
    TunnelModel *tunnel = nullptr;
    SessionModel *session = nullptr;
    AppActionsModel *actions = nullptr;
    PreferencesModel *preferences = nullptr;
};
