#pragma once

#include "api/model/ServerProfile.h"

#include <QtGlobal>

// The service's numeric filter identifiers for its list calls; the application passes its
// nine values once, when it creates the API facade, and each list call sends the one that
// fits it as its "filter" parameter.
struct FilterIds {
    qint64 smartServersCandidates = 0;
    qint64 generalCountriesAll = 0;
    qint64 generalServersCandidatesPerCountry = 0;
    qint64 generalServersPerCountry = 0;
    qint64 downloadingCountriesAll = 0;
    qint64 downloadingServersCandidatesPerCountry = 0;
    qint64 streamingCountriesAll = 0;
    qint64 streamingServersCandidatesPerCountry = 0;
    qint64 defaultFavorites = 0;

    // The country list of a profile.
    qint64 getCountryFilter(ServerProfile profile) const;
    // The candidate servers of one country in a profile.
    qint64 getCandidateServerFilter(ServerProfile profile) const;

    bool operator==(const FilterIds &other) const = default;
};
