#include "Main.h"
#include <QWidget>
#include "app/controller/AppDelegate.h"
#include "app/controller/AppLaunch.h"
#include "app/ui/settings/General.h"
#include "generated.h"

#include "app/models/Tunnel.h"
