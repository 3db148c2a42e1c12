#pragma once

#include "../popover/Main.h"
