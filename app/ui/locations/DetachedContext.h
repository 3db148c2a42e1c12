#pragma once

#include "api/client/ApiError.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/location/UILocation.h"
#include "app/ui/locations/LocationRows.h"

#include <functional>
#include <optional>

class LocationCatalogue;

// Where a click of the detached window goes for analytics: the analytics' own vocabulary.
using ListClickSource = ObjectClickedSource;

// What the detached window and its panes need of the program: the locations, the service's
// error handling, the connect request, the analytics events and the rules' two hooks. The
// composition root fills it from the application's delegate; a test fills what it watches.
// Every member does nothing until set, so a window made without one shows and connects
// nowhere.
struct DetachedContext {
    // The service's countries and servers; none shows nothing.
    LocationCatalogue *catalogue = nullptr;
    std::function<void()> checkLoginData = [] {};
    // Handles the errors that concern the whole program, then runs `then`.
    std::function<void(const std::optional<ApiError> &error, const std::function<void()> &then)>
        checkApiError = [](const std::optional<ApiError> &, const std::function<void()> &then) {
            if (then) then();
        };
    std::function<void(const UILocation &location, ConnectionInitiator initiatedBy)>
        performConnect = [](const UILocation &, ConnectionInitiator) {};

    std::function<void(ListClickSource source)> sendObjectClicked = [](ListClickSource) {};
    std::function<void(ConnectionTrackingInfo info)> sendServerFull = [](ConnectionTrackingInfo) {};
    std::function<void(ConnectionTrackingInfo info)> sendConnectionAttempt =
        [](ConnectionTrackingInfo) {};

    // A start-up rule switched on or off.
    std::function<void(TrackingFeature feature, bool on)> featureToggled = [](TrackingFeature,
                                                                              bool) {};
    // The start-up location pop-up's add item: the program opens the country list.
    std::function<void()> addFavorite = [] {};
};
