/*
 * Gives a category its title by looking up a text key, with the English wording passed alongside.
 */
#include "app/core/location/LocationCategory.h"

#include "app/core/support/LocalizedString.h"

QString localizedTitle(LocationCategory category) {
    switch (category) {
        case LocationCategory::smart:
            return localizedString("LocationItemSmart", "Smart");
        case LocationCategory::general:
            return localizedString("LocationItemGeneral", "General");
        case LocationCategory::downloading:
            return localizedString("LocationItemDownloading", "Downloading");
        case LocationCategory::streaming:
            return localizedString("LocationItemStreaming", "Streaming");
        case LocationCategory::privateIp:
            return localizedString("LocationItemPrivateIP", "Private IP");
    }
    // Not reached by a named category; an integer cast to the enum without matching one, such as
    // 5, gets an empty title.
    return {};
}
