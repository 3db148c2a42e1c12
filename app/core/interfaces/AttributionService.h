#pragma once

#include <QString>
#include <functional>

// The install attribution as the launch and the upgrade screens use it.
class AttributionService {
public:
    using Continuation = std::function<void()>;

    virtual ~AttributionService() = default;

    // Runs `continuation` exactly once: after the reply, after `timeout` seconds at the
    // latest, or at once when there is nothing to ask.
    virtual void request(double timeout, Continuation continuation) = 0;
    // The user went to buy a plan from a screen (the conversion point); holds nothing back.
    virtual void reportConversion(const QString &conversionPoint) = 0;
};
