#pragma once

#include "app/tracking/Consent.h"
