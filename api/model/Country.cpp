/*
 * Builds country entries from a service record or from a default favourite, and defines their
 * identity and order. Only the code and a non-text name can make decoding fail; the numbers and
 * flags fall back. Codes are compared through CanonicalText, so the order does not depend on the
 * user's locale.
 */
#include "api/model/Country.h"

#include "api/model/CanonicalText.h"
#include "api/model/FavoriteItem.h"
#include "api/model/KeyedDecodingContainer.h"
#include "platform/bundle/AppLocale.h"

Country::Country(QString countryCode, std::optional<qint64> maxUsers,
                 std::optional<qint64> currentUsers, std::optional<double> distance,
                 std::optional<QString> serviceName, std::optional<qint64> serviceId,
                 LocationSection section)
    : m_countryCode(std::move(countryCode)),
      m_maxUsers(maxUsers),
      m_currentUsers(currentUsers),
      m_distance(distance),
      m_serviceName(std::move(serviceName)),
      m_serviceId(serviceId),
      m_section(section) {}

std::shared_ptr<Country> Country::decode(const KeyedDecodingContainer &container) {
    QString countryCode = container.requiredText("countrycode");
    const auto maxUsers = container.decodeInt("max_users");
    const auto currentUsers = container.decodeInt("total_users");
    const auto distance = container.decodeDouble("distance");
    auto serviceName = container.optionalText("name");
    const auto serviceId = container.decodeInt("content_id");
    const bool full = container.decodeBool("full").value_or(false);
    const auto type = container.decodeInt("type");
    // Two fallbacks: an absent type counts as 0, and a number without a section, such as 9,
    // becomes general.
    const LocationSection section =
        locationSectionFromRawValue(type.value_or(0)).value_or(LocationSection::general);

    auto country = std::make_shared<Country>(std::move(countryCode), maxUsers, currentUsers,
                                             distance, std::move(serviceName), serviceId, section);
    // Set afterwards because the constructor takes no such argument.
    country->m_isFull = full;
    return country;
}

std::shared_ptr<Country> Country::fromFavorite(const FavoriteItem &item) {
    // The favourite's id is not carried over, so the new entry keeps id 0; user counts and
    // distance stay unknown.
    return std::make_shared<Country>(item.countryCode, std::nullopt, std::nullopt, std::nullopt,
                                     item.name, item.serviceId,
                                     item.section.value_or(LocationSection::general));
}

QString Country::equatableString() const {
    return QStringLiteral("Country:") + m_countryCode + QStringLiteral("Section:") +
           name(m_section);
}

QString Country::localizedCountryName() const {
    // "AB" is handled first, so it never reaches the region lookup.
    if (m_countryCode == QLatin1String("AB")) {
        return AppLocale::text(QStringLiteral("CountryNameReturn"), QStringLiteral("Private IP"));
    }
    return countryName(m_countryCode);
}

bool Country::operator==(const Country &other) const {
    // Two entries without a service id match here, as empty optionals are equal; one with an id
    // and one without do not.
    return CanonicalText::compare(m_countryCode, other.m_countryCode) == 0 &&
           m_serviceId == other.m_serviceId;
}

bool Country::operator<(const Country &other) const {
    // The service id takes no part, so two services in one country are unordered yet unequal:
    // neither is less, and == is false.
    return CanonicalText::compare(m_countryCode, other.m_countryCode) < 0;
}
