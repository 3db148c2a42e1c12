// Each way of writing an include that the compiler takes, and text that only looks like one.
// #include "app/controller/AppDelegate.h" is what a screen never writes.
// clang-format off
#include /* the delegate */ <app/controller/AppDelegate.h>
#  include \
    "app/ui/settings/General.h"
#define ROWS "app/ui/locations/Rows.h"
#include ROWS
#include_next <app/controller/AppLaunch.h>
#import "app/ui/popover/Main.h"
#include SOMEWHERE_ELSE

static const char *page = R"(
#include "app/controller/AppDelegate.h"
)";
static const int count = 1'000;
static const char quote = '"';
/* a comment over lines,
   then an include after it */ #include "app/ui/rules/Wifi.cpp"
