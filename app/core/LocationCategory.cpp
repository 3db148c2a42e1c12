/*
 * Gives every location category the same title, an empty string.
 */
#include "app/core/LocationCategory.h"

QString localizedTitle(LocationCategory) {
    return {};
}
