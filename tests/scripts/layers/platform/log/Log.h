#pragma once

#include "app/core/location/Place.h"
