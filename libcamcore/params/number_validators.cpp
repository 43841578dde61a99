// Numeric validators: ranges, ports, date and time parts, wireless modes.
#include "param_validators.h"

extern "C" {

// Tests single integers against fixed ranges or short lists of values. validateRange returns 1
// outside low..high, both ends included, and ignores its fourth argument; the date, time and
// channel tests turn that 1 into a code of their own, so validateMonth(13) gives 7006.
int validateRange(int value, int low, int high, int) { return value < low || value > high; }

// The default port passes even when it lies outside low..high: with def 80 and a range of
// 1024..65535, port 80 gives 0 and port 81 gives 1.
int validatePort(int port, int def, int low, int high) { return port == def ? 0 : validateRange(port, low, high, 0); }

int validateAddressType(int value) { return value < 4 ? 0 : 4002; }

int validateYear(int v) { return validateRange(v, 2009, 2038, 0) ? 7005 : 0; }
int validateMonth(int v) { return validateRange(v, 1, 12, 0) ? 7006 : 0; }
int validateDay(int v) { return validateRange(v, 1, 31, 0) ? 7007 : 0; }
int validateHour(int v) { return validateRange(v, 0, 24, 0) ? 7008 : 0; }
int validateMinute(int v) { return validateRange(v, 0, 59, 0) ? 7009 : 0; }
int validateSec(int v) { return validateRange(v, 0, 59, 0) ? 7010 : 0; }
int validateMillisecond(int v) { return v == 0; }

int validatePositiveInt(int) { return 0; }
int validateActions(int) { return 0; }
int validateRtsThresold(int) { return 0; }
int validateFragmentationThreshold(int) { return 0; }

int validateWifiMode(int v) { return v == 0 || v == 1 ? 0 : 11002; }
int validateOperationMode(int v) { return v == 0 || v == 1 || v == 4 ? 0 : 11003; }
int validateWifiChannel(int v) { return validateRange(v, 0, 11, 0) ? 11004 : 0; }
int validatepreamble(int v) { return v == 0 || v == 1 ? 0 : 11006; }
int validateAuthentication(int v) { return v == 0 || v == 1 ? 0 : 11009; }

int validateWidth(int v) { return !(v == 320 || v == 640 || v == 1280); }
int validateHeight(int v) { return !(v == 192 || v == 400 || v == 800); }

}  // extern "C"
