// The one way libcamcore runs the camera's outside programs.
//
// A command is an argument vector, never a shell line: every value is one
// whole argument (an empty value one empty argument).  Redirections are
// descriptors the runner opens itself; a secret (a password) travels on
// descriptor 3, a pipe the tool reads, so it never appears in an argument
// vector, the environment or a log.  The child inherits descriptors 0, 1, 2
// (as redirected) and 3 when a secret is given, nothing else.  Every child is
// waited for: a foreground command by the caller, a background one by a
// detached reaper thread, and a child past its time limit is ended.
//
// A child with a time limit (a tool doing one job) runs in a process group of
// its own, and ending it ends the whole group: whatever the tool started goes
// with it.  A program that stops ends its running tools with cmd_end_all.
#ifndef CMD_RUNNER_H
#define CMD_RUNNER_H

#include <string>
#include <vector>

struct ToolCommand {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    std::vector<std::string> env;   // NAME=value entries added to the caller's environment
    std::string stdinFile;          // "cat FILE |": the (camera) file as standard input
    bool stdinNull = false;         // standard input from /dev/null
    bool stdoutNull = false;        // "> /dev/null"
    int stdoutFd = -1;              // standard output to this descriptor of the caller
    bool hasSecret = false;
    std::string secret;       // written to descriptor 3 (a pipe) when hasSecret
    bool background = false;  // trailing "&": start, do not wait
    int limitMs = 300000;     // the child is ended after this long (0: no limit)
};

// Foreground: the child's wait status (as system() gives it), -1 when the
// command could not be started.  Background: 0 once started, -1 otherwise.
int cmd_run(const ToolCommand &cmd);

// Convenience: run argv in the foreground with nothing redirected.
int cmd_run_argv(const std::vector<std::string> &argv);

// Ends every tool this process runs under a time limit (its process group:
// SIGTERM, and SIGKILL after `graceMs`) and waits until they are reaped;
// from then on nothing more is started.  Children without a limit (servers
// started to run until stopped) are left alone.
void cmd_end_all(int graceMs = 2000);

#endif
