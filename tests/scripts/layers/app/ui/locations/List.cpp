#include <controller/AppDelegate.h>
#include "Rows.h"
#include "controller/AppLaunch.h"
