#include "api/client/v1/ApiCallV1.h"

#include "platform/Bundle.h"

#include <QLocale>

namespace {

ApiCallV1::ClickIdSource &clickIdSource() {
    static ApiCallV1::ClickIdSource source;
    return source;
}

std::string languageCode() {
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return "en";
    const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    return code.isEmpty() ? "en" : code.toStdString();
}

std::string regionCode() {
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory) return "US";
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? "US" : code.toStdString();
}

}  // namespace

void ApiCallV1::setClickIdSource(ClickIdSource source) {
    clickIdSource() = std::move(source);
}

nlohmann::json ApiCallV1::defaultParameters() const {
    const QString build = Bundle::build();
    nlohmann::json parameters = {
        {"language", languageCode()},
        {"region", regionCode()},
        {"version", build.isEmpty() ? std::string("7.x") : build.toStdString()},
        {"os", "mac"},
        {"partnersId", std::to_string(m_partnersId)},
    };
    if (clickIdSource()) {
        if (const auto clickId = clickIdSource()()) parameters["clickid"] = clickId->toStdString();
    }
    return parameters;
}

nlohmann::json ApiCallV1::parameters() const {
    nlohmann::json parameters = ownParameters();
    parameters.update(defaultParameters());
    return parameters;
}
