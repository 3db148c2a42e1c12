#pragma once

// The pane the detached location window shows. Beside the status item's interface because
// screens open the window at a pane without knowing the window.
enum class ContextItemIdentifier {
    favorites = 0,
    countryList = 1,
    serverList = 2,
    downloading = 3,
    streaming = 4,
    contentBlocker = 5,
    smartRules = 6,
    referFriend = 7,
};
