#pragma once

// The states of the status-bar icon.
enum class StatusIconState { normal, connected, connectedError, error };

// The status-bar icon as the connection manager drives it.
class StatusIcon {
public:
    virtual ~StatusIcon() = default;

    virtual void setStatusIconState(StatusIconState state) = 0;
};
