/*
 * Leaves the region name lookup entirely to AppLocale.
 */
#include "api/model/CountryNameable.h"

#include "platform/bundle/AppLocale.h"

QString CountryNameable::countryName(const QString &countryCode) {
    return AppLocale::displayNameForRegion(countryCode);
}
