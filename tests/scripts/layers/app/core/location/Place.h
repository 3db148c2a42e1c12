#pragma once

#include "app/controller/AppDelegate.h"
#include "platform/log/Log.h"
