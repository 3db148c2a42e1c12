#pragma once

#include "api/client/ApiEnvironment.h"

#include <QString>

// The API host of each environment; the application fills it from its deployment
// settings, and no host is built into the framework.
class ApiUrl final {
public:
    ApiUrl(QString live, QString beta, QString dev, QString staging)
        : m_live(std::move(live)),
          m_beta(std::move(beta)),
          m_dev(std::move(dev)),
          m_staging(std::move(staging)) {}

    const QString &live() const { return m_live; }
    const QString &beta() const { return m_beta; }
    const QString &dev() const { return m_dev; }
    const QString &staging() const { return m_staging; }

    // Each environment reads its own field only; an empty field gives an empty host.
    QString hostname(ApiEnvironment environment) const;
    // "https://" + host + "/mv", without a trailing slash.
    QString baseUrl(ApiEnvironment environment) const;

private:
    QString m_live;
    QString m_beta;
    QString m_dev;
    QString m_staging;
};
