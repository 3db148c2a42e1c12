#pragma once

#include "app/core/connection/MixpanelTrackingEvent.h"

#include <QString>

// An analytics event known by its name only. Until the analytics client is wired in, sending
// logs the name and runs the completion, so that what waits for the event goes on.
class NamedTrackingEvent final : public MixpanelTrackingEvent {
public:
    explicit NamedTrackingEvent(QString name, Completion completion = {});

    const QString &name() const { return m_name; }
    void send() override;

private:
    QString m_name;
};
