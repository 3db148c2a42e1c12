/*
 * Holds the outward names of the analytics properties in two tables, one for the standard
 * properties and one for those of a single event. The lookup functions use an enumerator's numeric
 * value as the row index, so the order of the rows is what ties a name to its property. For
 * example, TrackingProperty::country has the value 4 and so takes the fifth row, "mp_country_code"
 * and "country".
 */
#include "app/tracking/TrackingProperty.h"

namespace {

struct Names {
    const char *display;
    const char *snakeCase;  // null: none
};

// In declaration order of the enumerations.
constexpr Names standardNames[] = {
    {"API Version", "api_version"},
    {"$app_build_number", "build_number"},
    {"App Name", "app_name"},
    {"$app_version_string", "app_version"},
    {"mp_country_code", "country"},
    {"$os", "os"},
    {"OS Country", "os_country"},
    {"$os_version", "os_version"},
    {"$city", "city"},
    {"Architecture", "architecture"},
    {"Affiliate ID", "affiliate"},
    {"Campaign", "campaign"},
    {"media_source", "media_source"},
    {"Initial channel", "initial_channel"},
    {"Initial conversion point", "initial_conversionpoint"},
    {"Channel", "channel"},
    {"Conversion point", "conversionpoint"},
    {"Plan ID", "plan_id"},
    {"Plan Type", "plan_type"},
    {"Price", "price"},
    {"Product ID", "product_id"},
    {"Months sold", "months_sold"},
    {"Connection attempts", "connection_attempts"},
    {"Connection source", "connection_source"},
    {"Connection type", "connection_type"},
    {"Succesfull connections", "succesfull_connections"},
    {"Unsuccesfull connections", "unsuccesfull_connections"},
    {"Features enabled", nullptr},
    {"Streaming Portal Name", nullptr},
    {"Setup Filename", nullptr},
    {"Last Seen", nullptr},
};
// Catches a missing or surplus row, but not two rows in the wrong order. The count is derived from
// lastSeen, so an enumerator added after it goes unnoticed unless the count is changed too.
static_assert(std::size(standardNames) == trackingPropertyCount);

// Only the two VPN protocol rows and the rating row have a snake_case name; for the others
// snakeCaseName() returns nothing.
constexpr Names customNames[] = {
    {"Login area", nullptr},
    {"Previous UI view", nullptr},
    {"Signup failed attempts", nullptr},
    {"Signup failed reason", nullptr},
    {"Wifi protection user selection", nullptr},
    {"Seconds to establish connection", nullptr},
    {"Seconds to fail connection", nullptr},
    {"Seconds to connection terminated", nullptr},
    {"Seconds to connection dropped", nullptr},
    {"Seconds to connection aborted", nullptr},
    {"Seconds to connection automatically reestablished", nullptr},
    {"Terms of service accepted", nullptr},
    {"Terms of service timestamp", nullptr},
    {"Cookie policy accepted", nullptr},
    {"Cookie policy timestamp", nullptr},
    {"Privacy policy accepted", nullptr},
    {"Privacy policy timestamp", nullptr},
    {"Server Country", nullptr},
    {"Streaming service", nullptr},
    {"Server ip", nullptr},
    {"VPN protocol selected", "vpn_protocol_selected"},
    {"VPN protocol used", "vpn_protocol_used"},
    {"Reason", nullptr},
    {"Error", nullptr},
    {"DNS Server", nullptr},
    {"Advanced Error Data", nullptr},
    {"Error Data", nullptr},
    {"Rating Stars", "rating_stars"},
    {"Object", nullptr},
    {"Feature", nullptr},
    {"Tracking consent given", nullptr},
};
// The same check for the second table, whose count hangs on trackingConsent being the last
// enumerator.
static_assert(std::size(customNames) == customTrackingPropertyCount);

// The null test keeps "no name" apart from a name: fromLatin1 on a null pointer would give an
// empty string, which a caller would take as present.
std::optional<QString> optionalName(const char *name) {
    if (!name) return std::nullopt;
    return QString::fromLatin1(name);
}

}  // namespace

// The index is not checked, so the argument must be a declared enumerator.
QString displayName(TrackingProperty property) {
    return QString::fromLatin1(standardNames[int(property)].display);
}

std::optional<QString> snakeCaseName(TrackingProperty property) {
    return optionalName(standardNames[int(property)].snakeCase);
}

QString displayName(CustomTrackingProperty property) {
    return QString::fromLatin1(customNames[int(property)].display);
}

std::optional<QString> snakeCaseName(CustomTrackingProperty property) {
    return optionalName(customNames[int(property)].snakeCase);
}
