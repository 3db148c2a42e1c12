#include "app/ui/locations/Rows.h"
