#include "app/tracking/NamedTrackingEvent.h"

#include "platform/log/Log.h"

static const Log logger("NamedTrackingEvent");

NamedTrackingEvent::NamedTrackingEvent(QString name, Completion completion)
    : MixpanelTrackingEvent(std::move(completion)), m_name(std::move(name)) {}

void NamedTrackingEvent::send() {
    logger.debug("analytics event: " + m_name);
    complete();
}
