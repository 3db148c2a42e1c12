#include <app/controller/AppDelegate.h>
#include <app/models/Tunnel.h>
#include <QDialog>
#include "General.h"
