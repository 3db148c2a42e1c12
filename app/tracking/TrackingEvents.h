#pragma once

#include "app/tracking/TrackingEvent.h"
#include "app/tracking/TrackingVocabulary.h"

// The analytics events of the program. Each constructor records what the event is about in
// TrackingDefaults and the usage counters, at once; the properties are computed when the
// event is sent.

class ClientFirstStartEvent final : public TrackingEvent {
public:
    explicit ClientFirstStartEvent(Completion completion);
};

class ApplicationLaunchedEvent final : public TrackingEvent {
public:
    ApplicationLaunchedEvent();
};

class AppUpdatedEvent final : public TrackingEvent {
public:
    AppUpdatedEvent();
    // False on a first start; true when the program carries no build version; else whether
    // the version stored under "appVersion" differs from it.
    static bool appWasUpdated();
};

class SignupEvent final : public TrackingEvent {
public:
    SignupEvent();
};

class ServerFullEvent final : public TrackingEvent {
public:
    ServerFullEvent(ConnectionType connectionType, ConnectionSource connectionSource);
};

class ConnectionAttemptEvent final : public TrackingEvent {
public:
    ConnectionAttemptEvent(ConnectionType connectionType, ConnectionSource connectionSource);
};

class ConnectionAutomaticallyReestablishedEvent final : public TrackingEvent {
public:
    ConnectionAutomaticallyReestablishedEvent();
};

class ConnectionEstablishedEvent final : public TrackingEvent {
public:
    ConnectionEstablishedEvent();
};

class ConnectionTerminatedEvent final : public TrackingEvent {
public:
    ConnectionTerminatedEvent();
};

class ConnectionDroppedEvent final : public TrackingEvent {
public:
    ConnectionDroppedEvent(std::optional<QString> error, std::optional<QString> errorDescription);
};

class ConnectionFailedEvent final : public TrackingEvent {
public:
    ConnectionFailedEvent(std::optional<QString> error, std::optional<QString> errorDescription,
                          std::optional<QString> advancedErrorData);
};

class ObjectClickedEvent final : public TrackingEvent {
public:
    explicit ObjectClickedEvent(ObjectClickedSource source);
};

class FeatureActivatedEvent final : public TrackingEvent {
public:
    explicit FeatureActivatedEvent(TrackingFeature feature);
};

class FeatureDeactivatedEvent final : public TrackingEvent {
public:
    explicit FeatureDeactivatedEvent(TrackingFeature feature);
};

class InitialTrackingConsentEvent final : public TrackingEvent {
public:
    explicit InitialTrackingConsentEvent(bool consent);
};
