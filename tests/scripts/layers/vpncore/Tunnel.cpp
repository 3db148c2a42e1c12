#include "api/client/Keychain.h"
#include "api/model/Server.h"
