// The video simulator's request log for libvenc's tests: a fresh log per
// test, read through the test support library.
#ifndef VENC_TEST_SIM_LOG_READER_H
#define VENC_TEST_SIM_LOG_READER_H

#include "cam_path.h"
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

using testsupport::parseSimLine;
using testsupport::readSimLog;
using testsupport::simCalls;
using testsupport::SimEntry;

// Starts a fresh simulator log under the camera root, with no injected
// failures; returns its path.
inline std::string startSimLog()
{
    const std::string path = camPath("/tmp/vencsim.log");
    unlink(path.c_str());
    setenv("VENCSIM_LOG", path.c_str(), 1);
    unsetenv("VENCSIM_FAIL");
    return path;
}

#endif
