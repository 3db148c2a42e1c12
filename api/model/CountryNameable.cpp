#include "api/model/CountryNameable.h"

#include "platform/AppLocale.h"

QString CountryNameable::countryName(const QString &countryCode) {
    return AppLocale::displayNameForRegion(countryCode);
}
