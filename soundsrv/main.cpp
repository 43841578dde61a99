/* soundsrv takes no arguments. */
#include "soundsrv.h"

int main() { return soundsrv_main(); }
