// The simulated devices.  An encoder simulator adds its row here.
#include "sim_device.h"


const SimDevice *const sim_devices[] = {
    &sim_video0,
    &sim_video1,
    &sim_f264enc,
    &sim_mjenc,
    &sim_fenc,
    nullptr,
};
