// libcamcore.so is assembled from its parts (see CMakeLists.txt); this unit
// only gives the library a version tag that the camera's programs can print.
extern "C" const char camcore_version[] = "libcamcore 1.0";
