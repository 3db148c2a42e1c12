/*
 * Gives TrackingEvent only a name and completion, without additional groups or custom properties.
 */
#include "app/tracking/NamedTrackingEvent.h"

NamedTrackingEvent::NamedTrackingEvent(QString name, Completion completion)
    : TrackingEvent(std::move(name), {}, {}, std::move(completion)) {}
