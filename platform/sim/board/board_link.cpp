/*
 * Reads and sets the Ethernet link through its state file, which is opened afresh on each call, so
 * no process holds a stale copy.
 */
#include "board_link.h"

#include "board_state.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

bool sim_board_eth_link()
{
    FILE *f = fopen((sim_board_dir() + "/eth-link").c_str(), "re");
    if (!f)
        return true;
    int c = fgetc(f);
    fclose(f);
    // Down needs a leading '0'; an empty file gives EOF here and so counts as up.
    return c != '0';
}

int sim_board_set_eth_link(bool up)
{
    std::string dir = sim_board_dir();
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0755);
    std::string path = dir + "/eth-link", aside = path + ".new";
    FILE *f = fopen(aside.c_str(), "we");
    if (!f)
        return -1;
    bool ok = fputs(up ? "1\n" : "0\n", f) >= 0;
    ok = fclose(f) == 0 && ok;
    return ok && rename(aside.c_str(), path.c_str()) == 0 ? 0 : -1;
}
