/*
 * Merges a call's own parameters with the defaults that describe the program, its locale and its
 * partner; derived calls supply theirs through ownParameters.
 */
#include "api/client/v1/ApiCallV1.h"

#include "platform/bundle/AppLocale.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"

nlohmann::json ApiCallV1::defaultParameters() const {
    // The program's own dotted version, the one that ClientVersion compares and that
    // "--version" prints.
    const QString version = Bundle::version();
    nlohmann::json parameters = {
        {"language", AppLocale::languageCode().value_or(QStringLiteral("en")).toStdString()},
        {"region", AppLocale::regionCode().value_or(QStringLiteral("US")).toStdString()},
        {"version", version.isEmpty() ? std::string("7.x") : version.toStdString()},
        {"os", "mac"},
        {"partnersId", std::to_string(m_partnersId)},
    };
    // Without a stored "cid" the key is left out rather than sent empty.
    if (const auto clickId =
            UserDefaults::standard().stringForKey(rawValue(UserDefaultKeys::cid))) {
        parameters["clickid"] = clickId->toStdString();
    }
    return parameters;
}

nlohmann::json ApiCallV1::parameters() const {
    nlohmann::json parameters = ownParameters();
    // update overwrites equal keys, so an own "language" of "de" gives way to the default one.
    parameters.update(defaultParameters());
    return parameters;
}
