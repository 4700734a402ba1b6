// Entry of the plug-in: the agent calls it once after loading the module.
#include "NrvApp.h"

extern "C" void init_gwxsnmpext(void) { gwxsnmp::App::instance().init(); }
