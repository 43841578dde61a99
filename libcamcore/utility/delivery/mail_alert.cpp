// Alarm mails through the `email` tool.
//
// The account's password goes to the tool on descriptor 3 (a pipe) in place
// of an argument; the body file becomes its standard input.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"
#include "utility_text.h"

#include "cam_path.h"
#include "result_codes.h"

#include <cstring>
#include <sys/stat.h>

// Turns a mail record and up to two server records into command lines for the mail tool.
// send_mailalert passes the memory gate once, then calls sendVia for the primary and the secondary
// server in turn and stops at the first failure. sendVia makes all its checks before it logs or
// runs anything, so a refused mail leaves no trace in the system log. The receiver lists are
// tidied inside the caller's MailInfo, so the second server sees them already cleaned.
const char *s_error_description[7] = {
    "no error",        "system error",       "account error", "receiver address error", "sender address error",
    "body file error", "attached file error"};

namespace {

// The values are indexes into s_error_description; send_mailalert reduces them all to RC_FAILURE.
enum MailFailure { kAccount = 2, kReceiver = 3, kSender = 4, kBody = 5, kAttach = 6 };

// Removes every blank and turns ";" into ",", in the field itself.
template <size_t N>
std::string cleanList(char (&field)[N])
{
    std::string in = field_text(field), out;
    for (char c : in) {
        if (c == ' ')
            continue;
        out += c == ';' ? ',' : c;
    }
    // Clearing first removes the tail of the longer old text and leaves a terminator. A text that
    // fills all N bytes is cut to N - 1, in the field and in the result alike.
    memset(field, 0, N);
    memcpy(field, out.data(), out.size() < N ? out.size() : N - 1);
    return out.substr(0, N - 1);
}

// 0, or the failure kind that ends the call.
int sendVia(const EmailServer &server, MailInfo *mail, const char *body, const char *attach)
{
    std::string host = field_text(server.smtpServerHostName);
    if (host.empty())
        return 0;
    std::string sender = field_text(mail->senderAddress), senderName = field_text(mail->senderName);
    std::vector<std::string> nameWords;
    if (!senderName.empty())
        nameWords = {"-n", senderName};
    else if (!sender.empty())
        nameWords = {"-n", sender};

    std::vector<std::string> authWords;
    bool secret = false;
    std::string account = field_text(server.accountName), password = field_text(server.password);
    static const char *const kAuth[] = {"PLAIN", "LOGIN", "LOGIN"};
    int mode = server.authenticationMode;
    // Modes 0 to 2 log in and need both account and password. Any other mode sends without login
    // words and without a secret, even when an account is filled in.
    if (mode >= 0 && mode <= 2) {
        if (account.empty() || password.empty())
            return kAccount;
        authWords = {"-m", kAuth[mode]};
        if (mode == 2)
            authWords.push_back("-tls");
        authWords.insert(authWords.end(), {"-u", account});
        secret = true;
    }

    // Cleaning must come before the option check: " -x" begins with a dash only once its blank is
    // gone.
    std::string to = cleanList(mail->receiverAddress1), cc = cleanList(mail->receiverAddress2);
    // A list read as an option would change what the tool does.
    if ((to.empty() && cc.empty()) || to[0] == '-' || cc[0] == '-')
        return kReceiver;
    std::vector<std::string> rcptWords;
    if (!to.empty())
        rcptWords.push_back(to);
    if (!to.empty() && !cc.empty())
        rcptWords.insert(rcptWords.end(), {"-cc", cc});
    // With a cc list alone, that list takes the place of the main receivers and no -cc is passed.
    if (to.empty())
        rcptWords.push_back(cc);

    // A line break in the subject would reach the tool's header lines.
    std::string subject;
    for (unsigned char c : field_text(mail->subject))
        if (c >= 0x20 && c != 0x7f)
            subject += static_cast<char>(c);
    if (sender.empty())
        return kSender;
    if (body && !isPlainFile(body))
        return kBody;
    if (attach && !isPlainFile(attach))
        return kAttach;

    ToolCommand cmd;
    cmd.argv = {"email"};
    if (!body)
        cmd.argv.push_back("-b");
    if (attach)
        cmd.argv.insert(cmd.argv.end(), {"-a", camPath(attach)});
    cmd.argv.insert(cmd.argv.end(), {"-f", sender});
    cmd.argv.insert(cmd.argv.end(), nameWords.begin(), nameWords.end());
    if (!subject.empty())
        cmd.argv.insert(cmd.argv.end(), {"-s", subject});
    cmd.argv.insert(cmd.argv.end(), {"-r", host, "-p", std::to_string(server.portNo), "-x", "15"});
    cmd.argv.insert(cmd.argv.end(), authWords.begin(), authWords.end());
    cmd.argv.insert(cmd.argv.end(), rcptWords.begin(), rcptWords.end());
    if (body)
        cmd.stdinFile = body;
    cmd.hasSecret = secret;
    cmd.secret = password;
    // Only the attachment's size extends the time limit; the body file does not count.
    cmd.limitMs = deliveryLimitMs(attach);

    if (!to.empty())
        deliveryLog(550, "email", to);
    if (!cc.empty())
        deliveryLog(550, "email", cc);
    cmd_run(cmd);
    return 0;
}

}  // namespace

extern "C" int send_mailalert(EmailSetting email, MailInfo *mail, char *bodyPath, char *attachPath)
{
    if (!check_if_mem_available(2000, attachPath))
        return RC_LOW_MEMORY;
    if (!mail)
        return RC_FAILURE;
    // A server without a host name returns 0 from sendVia, so it is skipped and the next one still
    // gets its turn.
    for (const EmailServer *s : {&email.primary, &email.secondary})
        if (sendVia(*s, mail, bodyPath, attachPath) != 0)
            return RC_FAILURE;
    return RC_OK;
}
