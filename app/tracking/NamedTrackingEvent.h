#pragma once

#include "app/tracking/TrackingEvent.h"

#include <QString>

// An analytics event known by its name alone: it carries the environment group and nothing
// else of its own.
class NamedTrackingEvent final : public TrackingEvent {
public:
    explicit NamedTrackingEvent(QString name, Completion completion = {});

    const QString &name() const { return eventName; }
};
