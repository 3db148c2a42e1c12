#pragma once

#include "app/controller/AppDelegate.h"
#include "app/ui/popover/Main.h"
