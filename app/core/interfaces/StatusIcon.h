#pragma once

// The states of the status-bar icon.
enum class StatusIconState { normal, connected, connectedError, error };
