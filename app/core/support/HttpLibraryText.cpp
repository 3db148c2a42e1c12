/*
 * Looks up the missing-library message by its key in the user's string tables and falls back to
 * the English text given here.
 */
#include "app/core/support/HttpLibraryText.h"

#include "app/core/support/LocalizedString.h"

QString httpLibraryMissingMessage() {
    return localizedString("AppSessionHttpLibraryMissing",
                           "Quorlin is incomplete: the library libcurl (libcurl.so.4), which it "
                           "needs to reach the service, can't be loaded. Install it (on Debian "
                           "and Ubuntu the package libcurl4), then start Quorlin again.");
}
