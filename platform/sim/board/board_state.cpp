/*
 * Keeps the registers of the I2C devices and the levels of the GPIO pins in small text files, one
 * per device or pin, and logs the accesses. A register write takes the board lock, checks that the
 * device answers, loads its whole file into a map, changes one entry and replaces the file.
 * Nothing is cached between calls, so a change made by another process is seen at the next read.
 * Whether a device is off the board is a separate marker file.
 */
#include "board_state.h"

#include "cam_path.h"
#include "sim_log_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

const char kLogVar[] = "SIM_BOARD_LOG";

const BoardI2cDevice *findDevice(unsigned addr)
{
    for (const BoardI2cDevice *d = sim_board_i2c; d->name; d++)
        if (d->addr == addr)
            return d;
    return nullptr;
}

const BoardGpioPin *findPin(unsigned pin)
{
    for (const BoardGpioPin *p = sim_board_gpio; p->name; p++)
        if (p->pin == pin)
            return p;
    return nullptr;
}

// Two digits, low byte only: 0x120 gives "20". File names, file contents and log fields share this
// form.
std::string hex2(unsigned v)
{
    char t[8];
    snprintf(t, sizeof t, "%02x", v & 0xFFu);
    return t;
}

// For example, kind "i2c", n 0x18 and suffix ".absent" give "i2c-18.absent" in the state folder.
std::string statePath(const char *kind, unsigned n, const char *suffix = "")
{
    return sim_board_dir() + "/" + kind + "-" + hex2(n) + suffix;
}

void makeDirs(const std::string &dir)
{
    // Creates each parent in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the empty
    // prefix before the leading slash, and mkdir's result is ignored because the folders usually
    // exist already.
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0755);
}

// Holds the board's lock (flock on a file of the state folder) for its life.
class BoardLock {
public:
    // Each object opens the lock file itself, and flock belongs to that open, so two threads of
    // one process exclude each other too. For the same reason, taking a second BoardLock while
    // holding one would wait forever.
    BoardLock()
    {
        makeDirs(sim_board_dir());
        fd_ = open((sim_board_dir() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~BoardLock()
    {
        // Closing the descriptor is what releases the lock.
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A state file: lines "KEY VALUE", both hexadecimal bytes.
std::map<unsigned, unsigned> readState(const std::string &path)
{
    // A file that cannot be opened gives an empty map, which is how a register never written comes
    // to read 0.
    std::map<unsigned, unsigned> regs;
    FILE *f = fopen(path.c_str(), "re");
    if (!f)
        return regs;
    unsigned k, v;
    while (fscanf(f, "%x %x", &k, &v) == 2)
        regs[k & 0xFFu] = v & 0xFFu;
    fclose(f);
    return regs;
}

// The map writes one line per key in ascending order. The rename swaps the file in one step, so a
// reader without the lock sees the old contents or the new, not a mixture. The ".new" name is
// fixed, so callers must hold the board lock.
bool writeState(const std::string &path, const std::map<unsigned, unsigned> &regs)
{
    std::string text;
    for (const auto &r : regs)
        text += hex2(r.first) + " " + hex2(r.second) + "\n";
    std::string aside = path + ".new";
    FILE *f = fopen(aside.c_str(), "we");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok && rename(aside.c_str(), path.c_str()) == 0;
}

// Takes no lock itself, so it can be called with the lock held.
bool presentUnlocked(unsigned addr)
{
    return findDevice(addr) && access(statePath("i2c", addr, ".absent").c_str(), F_OK) != 0;
}

// Sets errno after logging, so that writing the log line cannot change what the caller sees.
int finish(SimCallLine &line, int rc, int err)
{
    line.done(rc, err);
    errno = err;
    return rc;
}

}  // namespace

std::string sim_board_dir() { return camPath("/tmp/sim/board"); }

bool sim_board_i2c_present(unsigned addr) { return presentUnlocked(addr); }

void sim_board_i2c_set_present(unsigned addr, bool present)
{
    // Only the marker changes here; the register file stays, so a device put back still has its
    // old values.
    BoardLock lock;
    std::string mark = statePath("i2c", addr, ".absent");
    if (present) {
        unlink(mark.c_str());
    } else {
        int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    SimCallLine(kLogVar, "i2c", present ? "attach" : "detach").text("addr", hex2(addr).c_str()).done(0, 0);
}

int sim_board_i2c_write(unsigned addr, unsigned reg, unsigned value)
{
    SimCallLine line(kLogVar, "i2c", "write");
    line.text("addr", hex2(addr).c_str()).text("reg", hex2(reg).c_str()).text("value", hex2(value).c_str());
    BoardLock lock;
    if (!presentUnlocked(addr))
        return finish(line, -1, ENXIO);
    std::string path = statePath("i2c", addr);
    // The load, change and store must stay under one lock, or two writers could start from the
    // same contents and one register would be lost.
    std::map<unsigned, unsigned> regs = readState(path);
    regs[reg & 0xFFu] = value & 0xFFu;
    if (!lock.ok() || !writeState(path, regs))
        return finish(line, -1, EIO);
    return finish(line, 0, 0);
}

int sim_board_i2c_read(unsigned addr, unsigned reg, unsigned *value)
{
    SimCallLine line(kLogVar, "i2c", "read");
    line.text("addr", hex2(addr).c_str()).text("reg", hex2(reg).c_str());
    BoardLock lock;
    if (!presentUnlocked(addr))
        return finish(line, -1, ENXIO);
    std::map<unsigned, unsigned> regs = readState(statePath("i2c", addr));
    auto it = regs.find(reg & 0xFFu);
    *value = it == regs.end() ? 0 : it->second;
    line.text("value", hex2(*value).c_str());
    return finish(line, 0, 0);
}

int sim_board_i2c_peek(unsigned addr, unsigned reg, unsigned *value)
{
    if (!presentUnlocked(addr))
        return -1;
    // Unlike a read, this tells a register never written (-1) from one that holds 0.
    std::map<unsigned, unsigned> regs = readState(statePath("i2c", addr));
    auto it = regs.find(reg & 0xFFu);
    if (it == regs.end())
        return -1;
    *value = it->second;
    return 0;
}

std::vector<unsigned> sim_board_i2c_scan()
{
    std::vector<unsigned> found;
    std::string text;
    BoardLock lock;
    for (const BoardI2cDevice *d = sim_board_i2c; d->name; d++) {
        if (!presentUnlocked(d->addr))
            continue;
        found.push_back(d->addr);
        text += (text.empty() ? "" : " ") + hex2(d->addr);
    }
    SimCallLine(kLogVar, "i2c", "scan").text("found", text.c_str()).done(0, 0);
    return found;
}

int sim_board_gpio_write(unsigned pin, int value)
{
    SimCallLine line(kLogVar, "gpio", "write");
    line.field("pin", pin).field("value", value);
    if (!findPin(pin))
        return finish(line, -1, EINVAL);
    BoardLock lock;
    // A pin's file holds a single entry under key 0, so it is replaced without being read first.
    // Any nonzero value is stored as 1.
    std::map<unsigned, unsigned> state{{0, value ? 1u : 0u}};
    if (!lock.ok() || !writeState(statePath("gpio", pin), state))
        return finish(line, -1, EIO);
    return finish(line, 0, 0);
}

int sim_board_gpio_read(unsigned pin, int *value)
{
    SimCallLine line(kLogVar, "gpio", "read");
    line.field("pin", pin);
    if (!findPin(pin))
        return finish(line, -1, EINVAL);
    BoardLock lock;
    std::map<unsigned, unsigned> state = readState(statePath("gpio", pin));
    *value = state.count(0) ? static_cast<int>(state[0]) : 0;
    line.field("value", *value);
    return finish(line, 0, 0);
}
