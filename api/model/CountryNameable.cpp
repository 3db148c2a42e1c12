#include "api/model/CountryNameable.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <QLocale>

namespace {

bool isRegionCode(const QString &code) {
    if (code.isEmpty() || code.size() > 8) return false;
    for (const QChar c : code) {
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    }
    return true;
}

}  // namespace

QString CountryNameable::countryName(const QString &countryCode) {
    // Anything but a plain code could change what ICU parses as the locale identifier.
    if (!isRegionCode(countryCode)) return {};
    const QByteArray region = "und_" + countryCode.toLatin1();
    const QByteArray display = QLocale().name().toLatin1();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(region.constData(), display.constData(), buffer,
                                                  int32_t(std::size(buffer)), &status);
    // ICU answers the code itself, with this warning, when it has no name for it.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return {};
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}
