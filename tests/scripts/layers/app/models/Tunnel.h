#pragma once

#include "app/controller/AppDelegate.h"
