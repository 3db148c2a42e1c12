#pragma once

#include "platform/log/Log.h"
