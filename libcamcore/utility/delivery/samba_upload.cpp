// Alarm files to a Windows share through smbclient.
//
// The user goes to smbclient as -U user, the password verbatim on descriptor
// 3 (PASSWD_FD=3), never in an argument or the environment: an
// authentication file's parser would drop a password's leading blanks.
// smbclient re-parses its -c text, so a folder or name that could add
// commands to it (";", '"', control characters) is refused.  A failed login
// or transfer (smbclient's non-zero exit) is a failed upload.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"
#include "utility_text.h"

#include "cam_path.h"
#include "result_codes.h"

#include <cstdio>

static bool safeForCommand(const std::string &text)
{
    return text.find_first_of(";\"") == std::string::npos && !hasControl(text);
}

extern "C" int tqSambaUpload(SambaSetting *samba, char *path)
{
    if (!check_if_mem_available(2000, path))
        return RC_LOW_MEMORY;
    if (!samba)
        return RC_FAILURE;
    std::string host;
    if (samba->addressType == 1)
        host = field_text(samba->hostDns);
    else if (samba->addressType == 0)
        host = field_text(samba->ipAddress);
    if (host.empty())
        return RC_OK;
    if (!path)
        return RC_OK;

    std::string file = path;
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        fprintf(stderr, "camcore: Samba upload of %s: not an absolute path\n", path);
        return RC_FAILURE;
    }
    std::string dir = camPath(slash ? file.substr(0, slash) : std::string("/")), name = file.substr(slash + 1);
    if (!safeForCommand(dir) || !safeForCommand(name) || name.empty()) {
        fprintf(stderr, "camcore: Samba upload of %s refused: the name would change smbclient's commands\n", path);
        return RC_FAILURE;
    }
    if (!isPlainFile(path))
        return RC_FAILURE;

    ToolCommand cmd;
    cmd.argv = {"smbclient", "//" + host + "/" + field_text(samba->shareDIR), "-c", "lcd " + dir + ";put " + name};
    std::string user = field_text(samba->userName), password = field_text(samba->password);
    // A line break in either would add lines to the credentials smbclient reads.
    if (hasControl(user) || hasControl(password)) {
        fprintf(stderr, "camcore: Samba upload of %s refused: control characters in the user name or password\n", path);
        return RC_FAILURE;
    }
    if (!user.empty() && !password.empty()) {
        cmd.argv.insert(cmd.argv.end(), {"-U", user});
        cmd.env.push_back("PASSWD_FD=3");
        cmd.hasSecret = true;
        // smbclient reads the descriptor twice, each time up to a newline, and
        // reports an empty second read as an error: each read gets the password.
        cmd.secret = password + "\n" + password + "\n";
    } else {
        cmd.argv.push_back("-N");
    }
    std::string workGroup = field_text(samba->workGroup);
    if (!workGroup.empty())
        cmd.argv.insert(cmd.argv.end(), {"-W", workGroup});
    cmd.stdinNull = true;
    cmd.limitMs = deliveryLimitMs(path);
    int status = cmd_run(cmd);
    deliveryLog(553, "SambaUpload", host);
    if (status != 0) {
        fprintf(stderr, "camcore: Samba upload of %s to %s failed\n", path, host.c_str());
        return RC_FAILURE;
    }
    return RC_OK;
}
