/*
 * Carries a location between its forms (list row, keyed dictionary, property list bytes) and
 * decides when two locations count as the same. data() encodes keyedForm(), and fromData() passes
 * the decoded value to decode(), so a field added to one side must be added to the other to
 * survive a round trip. The comparison works through the helpers below, from the most telling
 * field to the least. locationItem() falls back on displayName() when the location has no name.
 */
#include "app/core/location/UILocation.h"

#include "app/core/location/CountryItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/location/SmartItem.h"
#include "app/core/settings/KeyedReader.h"
#include "app/core/support/LocalizedString.h"
#include "platform/bundle/AppLocale.h"
#include "platform/defaults/PropertyList.h"

namespace {

// Smart and general name the same category.
bool sameCategory(LocationCategory a, LocationCategory b) {
    if (a == b) return true;
    const auto smartOrGeneral = [](LocationCategory c) {
        return c == LocationCategory::smart || c == LocationCategory::general;
    };
    return smartOrGeneral(a) && smartOrGeneral(b);
}

// Texts are equal when canonically equivalent, as the user would see them.
bool same(const QString &a, const QString &b) {
    // The plain comparison comes first, so normalizing is only paid for when the texts differ. An
    // "é" stored as one code point equals an "e" followed by a combining acute accent.
    return a == b ||
           a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Two absent texts are equal; a present one never equals an absent one.
bool same(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (!a || !b) return !a && !b;
    return same(*a, *b);
}

// Smart matches every kind; otherwise kinds must be equal, two absent kinds included.
bool kindsMatch(std::optional<LocationType> a, std::optional<LocationType> b) {
    // A smart kind also matches an absent one. The match is not transitive: country matches smart
    // and smart matches server, yet country does not match server.
    if (a == LocationType::smart || b == LocationType::smart) return true;
    return a == b;
}

}  // namespace

UILocation UILocation::fromItem(const LocationItem &item, LocationCategory category) {
    return UILocation{.id = item.id(),
                      .kind = item.kind(),
                      .name = item.name(),
                      .iconName = item.iconName(),
                      .serviceName = item.serviceName(),
                      .serviceId = item.serviceId(),
                      .ip = item.ip(),
                      .countryCode = item.countryCode(),
                      .city = item.city(),
                      .category = category};
}

QVariantMap UILocation::keyedForm() const {
    QVariantMap form;
    if (id) form["id"] = *id;
    if (kind) form["kind"] = rawValue(*kind);
    if (name) form["name"] = *name;
    if (iconName) form["iconName"] = *iconName;
    if (serviceName) form["serviceName"] = *serviceName;
    if (serviceId) form["serviceId"] = *serviceId;
    if (ip) form["ip"] = *ip;
    if (countryCode) form["countryCode"] = *countryCode;
    if (city) form["city"] = *city;
    if (latitude) form["latitude"] = *latitude;
    if (longitude) form["longitude"] = *longitude;
    if (category) form["category"] = rawValue(*category);
    return form;
}

std::optional<UILocation> UILocation::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("UILocation"));
    // Braced initialisers run in the order written, so the keys are read from "id" down to
    // "category"; keep that order in step with the struct's fields, as designated initialisers
    // require.
    UILocation location{
        .id = reader.optionalInteger("id"),
        .kind = reader.optionalEnum<LocationType>("kind", locationTypeFromRawValue),
        .name = reader.optionalText("name"),
        .iconName = reader.optionalText("iconName"),
        .serviceName = reader.optionalText("serviceName"),
        .serviceId = reader.optionalInteger("serviceId"),
        .ip = reader.optionalText("ip"),
        .countryCode = reader.optionalText("countryCode"),
        .city = reader.optionalText("city"),
        .latitude = reader.optionalReal("latitude"),
        .longitude = reader.optionalReal("longitude"),
        .category = reader.optionalEnum<LocationCategory>("category", locationCategoryFromRawValue),
    };
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return location;
}

std::optional<QByteArray> UILocation::data(QString *error) const {
    PropertyListEncoded encoded = PropertyList::encode(keyedForm());
    if (!encoded.ok()) {
        if (error) *error = encoded.error;
        return std::nullopt;
    }
    return std::move(encoded.data);
}

std::optional<UILocation> UILocation::fromData(const QByteArray &data, QString *error) {
    const PropertyListDecoded decoded = PropertyList::decode(data);
    if (!decoded.ok()) {
        if (error) *error = decoded.error;
        return std::nullopt;
    }
    // Readable bytes can still hold an unusable location; decode() then reports its own reason
    // through the same pointer.
    return decode(decoded.value, error);
}

bool UILocation::operator==(const UILocation &other) const {
    if (!category || !other.category) return false;
    if (!sameCategory(*category, *other.category)) return false;
    // When both sides have a service id it settles the matter alone: two entries with id 5 are
    // equal even if their names or countries differ.
    if (serviceId && other.serviceId) return *serviceId == *other.serviceId;
    // Two names settle it before any address is looked at, so servers with the same name and
    // service are equal despite different ips. One side with a service and the other without are
    // different.
    if (name && other.name) return same(*name, *other.name) && same(serviceName, other.serviceName);
    if (ip && other.ip) return same(*ip, *other.ip);
    // Just one side has an ip here, so only the country can be compared, and the kind is left out:
    // a server with an ip can equal a country entry without one.
    if (ip || other.ip) return same(countryCode, other.countryCode);
    return same(countryCode, other.countryCode) && kindsMatch(kind, other.kind);
}

QString UILocation::displayName() const {
    // A country entry's own name is passed over, even when present.
    if (kind == LocationType::country) return serviceName ? *serviceName : localizedCountryName();
    return name ? *name : localizedCountryName();
}

std::shared_ptr<LocationItem> UILocation::locationItem() const {
    const LocationType rowKind = kind.value_or(LocationType::country);
    // displayName() looks at the kind, so the default must be in place before it is called.
    // Without it, a location with only a service name and a country code would be labelled with
    // the country instead of the service.
    UILocation named = *this;
    named.kind = rowKind;
    const QString rowName = name ? *name : named.displayName();
    const QString code = countryCode.value_or(QString());
    switch (rowKind) {
        case LocationType::smart:
            return std::make_shared<SmartItem>(rowName, iconName.value_or(QString()), category);
        case LocationType::country:
            return std::make_shared<CountryItem>(
                id.value_or(-1), rowName, code, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, false, false, category, serviceName, serviceId);
        case LocationType::server:
            return std::make_shared<ServerItem>(id.value_or(-1), rowName, code, std::nullopt,
                                                std::nullopt, ip.value_or(QString()), std::nullopt,
                                                false, std::nullopt, false, category);
    }
    // Each enumerator returns above; only a value outside the enumeration would get here.
    return nullptr;
}

QString UILocation::localizedCountryName() const {
    if (!countryCode) return {};
    // This code is caught before the region lookup because it stands for private addresses, not
    // for a country.
    if (*countryCode == QLatin1String("AB")) {
        return localizedString("AnyLocationItemLocalitedCountry", "Private IP");
    }
    return AppLocale::displayNameForRegion(*countryCode);
}
