#pragma once

#include "app/links/Browser.h"
