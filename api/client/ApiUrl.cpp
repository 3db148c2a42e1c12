/*
 * Looks up the host stored for an environment and joins it into the API base URL.
 */
#include "api/client/ApiUrl.h"

QString ApiUrl::hostname(ApiEnvironment environment) const {
    switch (environment) {
        case ApiEnvironment::dev:
            return m_dev;
        case ApiEnvironment::live:
            return m_live;
        case ApiEnvironment::beta:
            return m_beta;
        case ApiEnvironment::staging:
            return m_staging;
    }
    return {};
}

QString ApiUrl::baseUrl(ApiEnvironment environment) const {
    return QStringLiteral("https://") + hostname(environment) + QStringLiteral("/mv");
}
