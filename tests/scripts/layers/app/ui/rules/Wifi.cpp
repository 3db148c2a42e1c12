#include "app/ui/locations/LocationListModel.h"
#include "app/ui/locations/Rows.h"
