#pragma once

#include "app/tracking/TrackingProperty.h"

#include <QDateTime>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Status;
struct User;
class UserDefaults;

// Where the property groups read the program's state. Each source is read at the moment of an
// update; a missing source reads as absent.
struct TrackingSources {
    std::function<const Status *()> currentStatus;
    std::function<const User *()> currentUser;
    // Null: the standard user defaults.
    UserDefaults *defaults = nullptr;
    // Null: the system clock.
    std::function<QDateTime()> now;
    // The program's build (the bundle version) and its short version.
    std::optional<QString> buildNumber;
    std::optional<QString> shortVersion;
    std::optional<QString> regionCode;
    QString osVersion;

    UserDefaults &userDefaults() const;
    QDateTime currentTime() const;

    // The program's own values: bundle, locale, operating system; no API facade.
    static TrackingSources program();
    static TrackingSources &shared();
};

// A property value: a text, a signed 64-bit integer or a flag. Absent values are not stored.
using TrackingValue = QVariant;
template <class Property>
using TrackingProperties = std::map<Property, TrackingValue>;

// A shared set of properties computed from the program's state on update(): the event
// properties travel with the event, the people properties go to the user's profile.
class TrackingPropertyGroup {
public:
    virtual ~TrackingPropertyGroup() = default;

    TrackingProperties<TrackingProperty> eventProperties;
    TrackingProperties<TrackingProperty> peopleProperties;

    virtual void update() {}

protected:
    TrackingPropertyGroup() = default;
    // Writes into both dictionaries; an absent value removes the key from both.
    void setBoth(TrackingProperty property, const std::optional<TrackingValue> &value);
};

class EnvironmentPropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override;
};
class TrafficSourcePropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override {}
};
class ConversionPropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override;
};
class SubscriptionPropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override;
};
class ConnectionPropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override;
};
class UsagePropertyGroup final : public TrackingPropertyGroup {};
class PeoplePropertyGroup final : public TrackingPropertyGroup {
public:
    void update() override;
};

// The seven shared groups, each computed once when made; every event refers to them.
class TrackingGroups final {
public:
    TrackingGroups();

    std::shared_ptr<EnvironmentPropertyGroup> environment;
    std::shared_ptr<TrafficSourcePropertyGroup> trafficSource;
    std::shared_ptr<ConversionPropertyGroup> conversion;
    std::shared_ptr<SubscriptionPropertyGroup> subscription;
    std::shared_ptr<ConnectionPropertyGroup> connection;
    std::shared_ptr<UsagePropertyGroup> usage;
    std::shared_ptr<PeoplePropertyGroup> people;

    static TrackingGroups &shared();
    // Makes the groups anew, as in a new process; for tests.
    static void reset();
};

// The properties of one event alone, computed from scratch at every update.
class CustomPropertyGroup final {
public:
    explicit CustomPropertyGroup(std::vector<CustomTrackingProperty> trackedProperties);

    TrackingProperties<CustomTrackingProperty> eventProperties;
    TrackingProperties<CustomTrackingProperty> peopleProperties;
    const std::vector<CustomTrackingProperty> trackedProperties;

    void update();
    void updateValue(CustomTrackingProperty property);
    void set(CustomTrackingProperty property, const std::optional<TrackingValue> &value,
             bool alsoPeople);
};

// Whole seconds from `from` to `to`, rounded half away from zero; -1 when either is unset.
qint64 trackingDuration(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to);
