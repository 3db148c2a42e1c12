#include "app/controller/AppActivity.h"

#include <QStringList>

QString appActivityName(AppActivity activity) {
    switch (activity) {
        case AppActivity::launching:
            return QStringLiteral("launching");
        case AppActivity::onboarding:
            return QStringLiteral("onboarding");
        case AppActivity::initializingVpnManager:
            return QStringLiteral("initializingVpnManager");
    }
    return {};
}

QString appActivitiesDescription(const std::set<AppActivity> &activities) {
    QStringList names;
    for (AppActivity activity : activities) names << appActivityName(activity);
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}
