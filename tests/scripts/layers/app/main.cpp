#include "app/delegate/Root.h"
