/*
 * Lists activities in the order the enum declares them, since the set is sorted; an empty set
 * gives "[]".
 */
#include "app/controller/AppActivity.h"

#include <QStringList>

QString appActivitiesDescription(const std::set<AppActivity> &activities) {
    QStringList names;
    for (AppActivity activity : activities) names << appActivityName(activity);
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}
