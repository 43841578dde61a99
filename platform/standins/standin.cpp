// standin: a generic stand-in for the camera's outside programs.
//
// Installed under each program's name (a link in the build's standin-bin
// folder), it records its argument vector in the stand-in journal and answers
// as configured through the environment, by upper-cased program name NAME:
//   STANDIN_STDIN_NAME=1      read standard input to its end and record it
//   STANDIN_FD3_NAME=1        read descriptor 3 to its end and record it
//   STANDIN_ENV_NAME=1        record its environment
//   STANDIN_STDOUT_NAME=text  print text on standard output
//   STANDIN_EXIT_NAME=n       exit with status n (default 0)
//   STANDIN_SLEEP_NAME=ms     stay alive that long before exiting
//   STANDIN_ACT_NAME=1        after recording, act as the program: email and
//                             httpNotification send for real (acting/NAME_act.py,
//                             through Debian's python3; they read standard
//                             input and descriptor 3 themselves)
//   STANDIN_PASS_NAME=path    after recording, run the real program at path
//                             with the same arguments (only with CAM_ROOT set,
//                             so a test's call never reaches the machine)
//   STANDIN_DAEMON_NAME=1     after recording, stay up as a daemon that records
//                             the signals it gets (device_standins.cpp)
//
// As `record` it acts as the recorder: see record_standin.cpp; as
// `motiondetect` and `counter` it holds the analytics records until it is
// told to stop: see engine_standin.cpp; as `alarmvr record` the alarm
// recorder: see alarmvr_standin.cpp.  As the device tools (I2C_Test,
// gpio_user, autoIris, fw_printenv) it acts on the board simulator: see
// device_standins.cpp.
#include "device_standins.h"
#include "standin_entries.h"
#include "standin_journal.h"

#include "cam_path.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static const char *setting(const std::string &name, const char *what)
{
    std::string key = std::string("STANDIN_") + what + "_";
    for (char c : name)
        key += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return getenv(key.c_str());
}

int main(int argc, char **argv)
{
    std::string name = argv[0];
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);

    std::vector<std::string> args{name};
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);

    std::string input;
    const char *readIn = setting(name, "STDIN");
    if (readIn && *readIn == '1') {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
            input.append(buf, n);
    }
    std::string fd3;
    const char *readFd3 = setting(name, "FD3");
    bool hasFd3 = readFd3 && *readFd3 == '1';
    if (hasFd3) {
        char buf[4096];
        ssize_t n;
        while ((n = read(3, buf, sizeof buf)) > 0)
            fd3.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> env;
    const char *recordEnv = setting(name, "ENV");
    if (recordEnv && *recordEnv == '1')
        for (char **e = environ; *e; e++)
            env.push_back(*e);
    if (!standin_record(args, readIn && *readIn == '1' ? &input : nullptr, hasFd3 ? &fd3 : nullptr,
                        recordEnv && *recordEnv == '1' ? &env : nullptr)) {
        fprintf(stderr, "%s: cannot write the stand-in journal %s\n", name.c_str(), standin_journal_path().c_str());
        return 127;
    }
    const char *real = setting(name, "PASS");
    if (real && *real && *cam_root()) {
        argv[0] = const_cast<char *>(real);
        execv(real, argv);
        fprintf(stderr, "%s: cannot run %s\n", name.c_str(), real);
        return 127;
    }
    const char *act = setting(name, "ACT");
    if (act && *act == '1' && (name == "email" || name == "httpNotification")) {
        std::string script = std::string(STANDIN_ACTING_DIR) + "/" + name + "_act.py";
        std::vector<char *> a = {const_cast<char *>("python3"), const_cast<char *>(script.c_str())};
        for (int i = 1; i < argc; i++)
            a.push_back(argv[i]);
        a.push_back(nullptr);
        execv("/usr/bin/python3", a.data());
        fprintf(stderr, "%s: cannot run /usr/bin/python3\n", name.c_str());
        return 127;
    }
    if (name == "record")
        return record_standin(argc, argv);
    if (name == "motiondetect" || name == "counter")
        return engine_standin(name.c_str());
    if (name == "alarmvr" && argc > 1 && std::string(argv[1]) == "record")
        return alarmvr_standin(argc, argv);
    if (const char *daemon = setting(name, "DAEMON"); daemon && *daemon == '1')
        return standin_daemon(name, setting(name, "IGNORE"));
    int device = device_standin(name, argc, argv);
    if (device >= 0) {
        fflush(stdout);
        return device;
    }
    if (const char *out = setting(name, "STDOUT"))
        fputs(out, stdout);
    fflush(stdout);
    if (const char *ms = setting(name, "SLEEP"))
        usleep(static_cast<useconds_t>(atoi(ms)) * 1000);
    const char *code = setting(name, "EXIT");
    return code ? atoi(code) : 0;
}
