#pragma once

#include "app/ui/controls/Button.h"
