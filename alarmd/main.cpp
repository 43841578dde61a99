// alarmd: the camera's event manager daemon.
#include "mngr.h"

int main(int argc, char **argv) { return mngr_run(&mngr_module_event, argc, argv); }
