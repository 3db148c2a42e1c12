/*
 * Chooses the stored filter number that fits a server profile, for a country list or for the
 * candidate servers of one country.
 */
#include "api/model/FilterIds.h"

qint64 FilterIds::getCountryFilter(ServerProfile profile) const {
    switch (profile) {
        case ServerProfile::general:
            return generalCountriesAll;
        case ServerProfile::downloading:
            return downloadingCountriesAll;
        case ServerProfile::streaming:
            return streamingCountriesAll;
    }
    // An enum can hold a value outside its named cases; such a profile gets the general number.
    return generalCountriesAll;
}

qint64 FilterIds::getCandidateServerFilter(ServerProfile profile) const {
    switch (profile) {
        case ServerProfile::general:
            return generalServersCandidatesPerCountry;
        case ServerProfile::downloading:
            return downloadingServersCandidatesPerCountry;
        case ServerProfile::streaming:
            return streamingServersCandidatesPerCountry;
    }
    // The same fallback as for countries, so both lookups stay on the general profile together.
    return generalServersCandidatesPerCountry;
}
