/*
 * Turns the status answer into a Status, strict about some members and lenient about others. A
 * failure on the address, the client versions or the location leaves decode as an exception, while
 * a bad consumer configuration or API version costs only that one value.
 */
#include "api/model/Status.h"

#include "api/model/DecodingError.h"
#include "api/model/KeyedDecodingContainer.h"

#include <cmath>

Status Status::decode(const KeyedDecodingContainer &container) {
    Status status;
    status.ip = container.requiredText("realip");
    status.minVersion = container.requiredNested<MinVersion>("required_client_versions");
    // An interval of "nan" or "inf" would leave the poll timer without a usable period.
    const auto interval = container.decodeTimeInterval("status_update_interval");
    status.statusUpdateInterval = interval && std::isfinite(*interval) ? *interval : 1200;
    status.location = container.optionalNested<Location>("location");
    try {
        // Assigned only once the member has decoded, so a missing or failing one leaves the
        // default object in place.
        if (auto configuration =
                container.optionalNested<ConsumerConfiguration>("consumer_configuration")) {
            status.consumerConfiguration = std::move(*configuration);
        }
    } catch (const DecodingError &) {
        // Already the default configuration.
    }
    try {
        status.apiVersion = container.optionalText("phpapi");
    } catch (const DecodingError &) {
        status.apiVersion = std::nullopt;
    }
    return status;
}
