// Stand-ins for the camera's device tools, acting on the board simulator
// (platform/sim/board), and the daemon mode every stand-in can take.
//
//   I2C_Test s                        one line per device that answers:
//                                     "found device at 0xAA"
//   I2C_Test w ADDR REG VAL [REG VAL] writes the registers (hexadecimal)
//   I2C_Test r ADDR REG               prints the register as "0xVV"
//   gpio_user w PIN VAL | r PIN       writes the pin, or prints its value
//   autoIris calibration              writes /data/autoIris/LowerBound and
//                                     UpperBound when the iris (0x18) answers
//   autoIris 0|1                      the controller: a daemon
//   fw_printenv NAME                  "NAME=value" from the boot environment
//                                     file /tmp/sim/bootenv (lines NAME=value);
//                                     exit 1 when unset
// A device that does not answer, or bad arguments, exit 1 with a message.
//
// Daemon mode (STANDIN_DAEMON_NAME=1, always for autoIris 0|1): stays up,
// appends "NAME PID SIGNAL" to /tmp/standin.signals for every signal it
// gets, and ends on SIGTERM or SIGINT (or SIGKILL), removing nothing.
// STANDIN_IGNORE_NAME=SIGNAL (e.g. INT) records that signal and stays up.
#include "device_standins.h"
#include "standin_entries.h"

#include "board_state.h"
#include "cam_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool parseHex(const char *text, unsigned *out)
{
    char *end;
    unsigned long v = strtoul(text, &end, 16);
    if (!*text || *end || v > 0xFF)
        return false;
    *out = static_cast<unsigned>(v);
    return true;
}

int usage(const char *name)
{
    fprintf(stderr, "%s: bad arguments\n", name);
    return 1;
}

int i2cTest(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "s") == 0) {
        for (unsigned addr : sim_board_i2c_scan())
            printf("found device at 0x%02x\n", addr);
        return 0;
    }
    unsigned addr, reg, value;
    if (argc == 4 && strcmp(argv[1], "r") == 0 && parseHex(argv[2], &addr) && parseHex(argv[3], &reg)) {
        if (sim_board_i2c_read(addr, reg, &value) != 0) {
            fprintf(stderr, "I2C_Test: no device at 0x%02x\n", addr);
            return 1;
        }
        printf("0x%02x\n", value);
        return 0;
    }
    if (argc < 5 || argc % 2 == 0 || strcmp(argv[1], "w") != 0 || !parseHex(argv[2], &addr))
        return usage("I2C_Test");
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!parseHex(argv[i], &reg) || !parseHex(argv[i + 1], &value))
            return usage("I2C_Test");
        if (sim_board_i2c_write(addr, reg, value) != 0) {
            fprintf(stderr, "I2C_Test: no device at 0x%02x\n", addr);
            return 1;
        }
    }
    return 0;
}

int gpioUser(int argc, char **argv)
{
    char *end;
    long pin = argc >= 3 ? strtol(argv[2], &end, 10) : -1;
    if (pin < 0 || *end)
        return usage("gpio_user");
    if (argc == 4 && strcmp(argv[1], "w") == 0) {
        long value = strtol(argv[3], &end, 10);
        if (*end || sim_board_gpio_write(static_cast<unsigned>(pin), value != 0) != 0)
            return usage("gpio_user");
        return 0;
    }
    int value;
    if (argc == 3 && strcmp(argv[1], "r") == 0 && sim_board_gpio_read(static_cast<unsigned>(pin), &value) == 0) {
        printf("%d\n", value);
        return 0;
    }
    return usage("gpio_user");
}

bool writeTextFile(const std::string &path, const char *text)
{
    FILE *f = fopen(camPath(path).c_str(), "we");
    if (!f)
        return false;
    fputs(text, f);
    return fclose(f) == 0;
}

int calibrate()
{
    if (!sim_board_i2c_present(0x18)) {
        fprintf(stderr, "autoIris: no iris\n");
        return 1;
    }
    mkdir(camPath("/data").c_str(), 0755);
    mkdir(camPath("/data/autoIris").c_str(), 0755);
    return writeTextFile("/data/autoIris/LowerBound", "12\n") && writeTextFile("/data/autoIris/UpperBound", "240\n")
               ? 0
               : 1;
}

int fwPrintenv(int argc, char **argv)
{
    if (argc != 2)
        return usage("fw_printenv");
    std::string head = std::string(argv[1]) + "=";
    FILE *f = fopen(camPath("/tmp/sim/bootenv").c_str(), "re");
    char line[1024];
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, head.c_str(), head.size()) == 0) {
            fclose(f);
            fputs(line, stdout);
            if (line[strlen(line) - 1] != '\n')
                putchar('\n');
            return 0;
        }
    }
    if (f)
        fclose(f);
    fprintf(stderr, "## Error: \"%s\" not defined\n", argv[1]);
    return 1;
}

}  // namespace

void standin_record_signal(const std::string &name, int sig)
{
    char line[128];
    const char *abbrev = sigabbrev_np(sig);
    int n = snprintf(line, sizeof line, "%s %d SIG%s\n", name.c_str(), static_cast<int>(getpid()),
                     abbrev ? abbrev : "?");
    int fd = open(camPath("/tmp/standin.signals").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, static_cast<size_t>(n));
        (void)w;
        close(fd);
    }
}

int standin_signal_number(const char *text)
{
    if (!text || !*text)
        return 0;
    std::string s = text;
    if (s.compare(0, 3, "SIG") == 0)
        s = s.substr(3);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigabbrev_np(sig) && s == sigabbrev_np(sig))
            return sig;
    return 0;
}

int standin_daemon(const std::string &name, const char *ignore)
{
    sigset_t set;
    sigfillset(&set);
    for (int s : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigdelset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    const int ignored = standin_signal_number(ignore);
    for (;;) {
        int sig = sigwaitinfo(&set, nullptr);
        if (sig <= 0)
            continue;
        standin_record_signal(name, sig);
        if ((sig == SIGTERM || sig == SIGINT) && sig != ignored)
            return 0;
    }
}

// The device tools' answers; -1 when `name` is none of them.
int device_standin(const std::string &name, int argc, char **argv)
{
    if (name == "I2C_Test")
        return i2cTest(argc, argv);
    if (name == "gpio_user")
        return gpioUser(argc, argv);
    if (name == "fw_printenv")
        return fwPrintenv(argc, argv);
    if (name == "autoIris" && argc == 2 && strcmp(argv[1], "calibration") == 0)
        return calibrate();
    if (name == "autoIris")
        return standin_daemon(name, getenv("STANDIN_IGNORE_AUTOIRIS"));
    return -1;
}
