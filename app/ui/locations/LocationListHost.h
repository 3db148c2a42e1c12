#pragma once

#include "api/client/ApiError.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/location/UILocation.h"
#include "app/ui/locations/LocationRows.h"

#include <QString>
#include <functional>
#include <optional>

class AppDelegate;
class MarrowvaneApi;

// Where a click of the detached window goes for analytics: the analytics' own vocabulary.
using ListClickSource = ObjectClickedSource;

// What the detached window's lists need of the program: the service, its error handling, the
// connect request and the analytics events. The program's is the application's delegate; a
// test puts in its own.
class LocationListHost {
public:
    virtual ~LocationListHost() = default;

    // Null before the launch has made the facade.
    virtual MarrowvaneApi *api() = 0;
    virtual void checkLoginData() = 0;
    // Handles the errors that concern the whole program, then runs `then`.
    virtual void checkApiError(const std::optional<ApiError> &error,
                               const std::function<void()> &then) = 0;
    virtual void performConnect(const UILocation &location, ConnectionInitiator initiatedBy) = 0;

    virtual void sendObjectClicked(ListClickSource source) = 0;
    virtual void sendServerFull(ConnectionTrackingInfo info) = 0;
    virtual void sendConnectionAttempt(ConnectionTrackingInfo info) = 0;

    // The program's host, or one that has no service and connects nowhere.
    static LocationListHost &shared();
    // Null restores the default; the caller keeps ownership.
    static void setShared(LocationListHost *host);
    // Makes the program's host over the application's delegate the shared one.
    static void useAppDelegate(AppDelegate *app);
};
