#include "./Keychain.h"
#include "./Session.h"
