// alarmctl: the event manager from the command line.
//
//   alarmctl rule add TOKEN EVENT [ACTIONS] [options]   add a rule (EVENT: MD, PIR, AD, DI, DI2, SCHEDULE, ...)
//       --disabled  --sched TYPE:TEXT  --cond TEXT  --udp HOST:PORT  --snapshot-interval N
//   alarmctl rule update TOKEN EVENT [ACTIONS] [options]
//   alarmctl rule remove TOKEN
//   alarmctl rule get TOKEN
//   alarmctl rule list                                  the stored rules
//   alarmctl mail set HOST PORT ACCOUNT [--password-stdin]
//   alarmctl ftp set HOST PORT ACCOUNT DIR [--password-stdin] [--passive]   HOST: an IPv4 address or a name
//   alarmctl http set URL [MESSAGE] [--user NAME --password-stdin]
//   alarmctl mail|ftp|http get                          prints the stored target (passwords hidden)
//   alarmctl media set PRE POST                         seconds an alarm clip holds before and after the event
//   alarmctl media get
//   alarmctl event post TYPE [SOURCE] [HEXPAYLOAD]      TYPE by name or number, e.g. "MD 0x20001 01000000"
//
// Passwords are read from standard input, never taken from the command line.
// Exit status: 0, 1 when the request failed or was refused (the reason on
// stderr), 2 for a usage error.
#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <string>
#include <vector>

#include "event_policy.h"
#include "settings/records.h"
#include "sysl.h"

namespace {

using Args = std::vector<std::string>;

// Turns one command line into one request to the event manager and that request's outcome into an
// exit status. The first word picks a handler from a table, and the handler copies the remaining
// words into a fixed-size settings record, or an event's numbers and bytes, for the sysl_ calls.
// Target and media changes start from the stored record and overlay what was given, while rule
// changes start from an empty one. Storing or posting comes after the parsing, so a mistyped
// command changes nothing. Handlers return kUsage for bad arguments and otherwise the call's
// result, which main folds into the documented statuses.
constexpr int kUsage = -2;

// Returns kUsage so that a handler can print the help and leave in one statement.
int usage()
{
    fprintf(stderr,
            "usage: alarmctl rule add|update TOKEN EVENT [ACTIONS] [--disabled] [--sched TYPE:TEXT] [--cond TEXT]\n"
            "                 [--udp HOST:PORT] [--snapshot-interval N]\n"
            "       alarmctl rule remove|get TOKEN | rule list\n"
            "       alarmctl mail set HOST PORT ACCOUNT [--password-stdin]\n"
            "       alarmctl ftp set HOST PORT ACCOUNT DIR [--password-stdin] [--passive]\n"
            "       alarmctl http set URL [MESSAGE] [--user NAME] [--password-stdin]\n"
            "       alarmctl mail|ftp|http get\n"
            "       alarmctl media set PRE POST | media get\n"
            "       alarmctl event post TYPE [SOURCE] [HEXPAYLOAD]\n");
    return kUsage;
}

// Copies text into a fixed field of a record, taking the size N from the array itself so that no
// caller can pass a wrong one. A text that does not fit is refused whole, never cut, and the field
// then keeps its old content. An empty text fits and clears the field.
template <size_t N>
bool put_text(char (&field)[N], const std::string &text, const char *what)
{
    // One byte stays for the terminating zero: a field of 16 takes 15 characters and refuses 16.
    if (text.size() >= N) {
        fprintf(stderr, "alarmctl: %s is longer than %zu characters\n", what, N - 1);
        return false;
    }
    // Clearing first supplies the terminator and wipes the tail of a longer old value, since some
    // records arrive here already filled from the stored settings.
    memset(field, 0, N);
    memcpy(field, text.data(), text.size());
    return true;
}

// True when the whole text is one number that fits a long. The base follows the prefix, so 0x20001
// gives 131073 and 010 gives 8, not ten. A minus sign passes too; media_command tests for it
// itself. The output is written even when the result is false, so use it only after true.
bool number(const std::string &text, long &out)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so a stale value would
    // reject a good number.
    errno = 0;
    out = strtol(text.c_str(), &end, 0);
    // With an empty text the end pointer already stands on the terminator, so emptiness needs its
    // own test. The terminator test refuses trailing characters, as in 80x.
    return !text.empty() && *end == '\0' && errno == 0;
}

// Takes one line without its newline. At end of input the result is empty, which put_text stores
// as an empty password. Each --password-stdin on the command line reads a further line.
std::string password_from_stdin()
{
    std::string line;
    std::getline(std::cin, line);
    return line;
}

// The outcome of a system-layer call, told on stderr when it failed.
int told(int rc)
{
    // This result means that no reply came, while other nonzero values are the answer itself. The
    // value is passed back unchanged so that callers can both report and return it in one step.
    if (rc == RC_MSGQ_ERROR)
        fprintf(stderr, "alarmctl: the event manager does not answer\n");
    else if (rc != 0)
        fprintf(stderr, "alarmctl: refused with result %d\n", rc);
    return rc;
}

// ---- rules ------------------------------------------------------------------

bool rule_options(EventRuleSetting &rule, const Args &a, size_t from)
{
    // An option that needs a value but stands last fails its hasValue test and falls through to
    // the final else, so it is refused like an unknown one. A repeated option overwrites the
    // earlier value.
    for (size_t i = from; i < a.size(); i++) {
        const std::string &o = a[i];
        bool hasValue = i + 1 < a.size();
        if (o == "--disabled") {
            rule.enabled = 0;
        } else if (o == "--sched" && hasValue) {
            const std::string &v = a[++i];
            // The first colon splits, because the schedule text may hold colons of its own:
            // 1:08:00 gives type 1 and text 08:00.
            size_t colon = v.find(':');
            long type;
            if (colon == std::string::npos || !number(v.substr(0, colon), type))
                return false;
            rule.sched.type = int32_t(type);
            if (!put_text(rule.sched.time, v.substr(colon + 1), "the schedule"))
                return false;
        } else if (o == "--cond" && hasValue) {
            if (!put_text(rule.eventCondStr, a[++i], "the condition"))
                return false;
        } else if (o == "--udp" && hasValue) {
            const std::string &v = a[++i];
            // Here the last colon splits, since the port is the final part: cam:5000 gives cam and
            // 5000.
            size_t colon = v.rfind(':');
            long port;
            if (colon == std::string::npos || !number(v.substr(colon + 1), port) ||
                !put_text(rule.udp.ipAddress, v.substr(0, colon), "the UDP address"))
                return false;
            rule.udp.portNo = int32_t(port);
        } else if (o == "--snapshot-interval" && hasValue) {
            long n;
            if (!number(a[++i], n))
                return false;
            rule.snapshotInterval = int32_t(n);
        } else {
            return false;
        }
    }
    return true;
}

// Shared by add and update, which differ just in the call passed in. The stored rule is not read,
// so for an update too, whatever is left off goes out as zero or empty, apart from enabled, which
// starts at 1.
int rule_change(int (*call)(void *), const Args &a)
{
    if (a.size() < 4)
        return usage();
    EventRuleSetting rule{};
    rule.enabled = 1;
    size_t options = 4;
    if (!put_text(rule.token, a[2], "the token") || !put_text(rule.eventName, a[3], "the event"))
        return kUsage;
    // ACTIONS is optional and known by not starting with two dashes. When it is present the
    // options begin at index 5, otherwise at 4.
    if (a.size() > 4 && a[4].compare(0, 2, "--") != 0) {
        if (!put_text(rule.actions, a[4], "the actions"))
            return kUsage;
        options = 5;
    }
    if (!rule_options(rule, a, options))
        return usage();
    return told(call(&rule));
}

// One line per rule with tabs between the fields, so texts that contain spaces can still be told
// apart.
void print_rule(const EventRuleSetting &r)
{
    printf("%s\t%s\tenabled=%d\tactions=%s\tsched=%d:%s\tcond=%s\n", r.token, r.eventName, r.enabled, r.actions,
           r.sched.type, r.sched.time, r.eventCondStr);
}

int rule_command(const Args &a)
{
    if (a.size() < 2)
        return usage();
    const std::string &what = a[1];
    if (what == "add")
        return rule_change(sysl_addEventRuleSetting, a);
    if (what == "update")
        return rule_change(sysl_updateEventRuleSetting, a);
    if ((what == "remove" || what == "get") && a.size() == 3) {
        EventRuleSetting rule{};
        if (!put_text(rule.token, a[2], "the token"))
            return kUsage;
        if (what == "remove") {
            // The stored rule tells which sensor it used.
            EventRuleSetting stored = rule;
            // If the read fails, the record holding just the token is sent, so the removal is
            // still requested.
            if (sysl_getEventRuleSetting(&stored) == 0)
                rule = stored;
            return told(sysl_removeEventRuleSetting(&rule));
        }
        EventRuleSetting got = rule;
        int rc = told(sysl_getEventRuleSetting(&got));
        // A zero result alone does not prove that the rule exists: the answer must carry the
        // requested token and a nonempty event name, or it counts as not found and gives status 1.
        if (rc == 0 && strcmp(got.token, rule.token) == 0 && got.eventName[0] != '\0')
            print_rule(got);
        else if (rc == 0) {
            fprintf(stderr, "alarmctl: no rule %s\n", a[2].c_str());
            return 1;
        }
        return rc;
    }
    if (what == "list" && a.size() == 2) {
        // The whole policy sits in a one-element vector to keep the record off the stack; the
        // vector also zeroes it.
        std::vector<EventPolicySetting> policy(1);
        int rc = sysl_getEventPolicySetting(&policy[0]);
        if (rc != 0)
            return told(rc);
        // The reported size comes from the reply, so the fixed limit bounds the index as well: a
        // size of 20 still prints 15 rules.
        for (int i = 0; i < policy[0].ruleList.size && i < 15; i++)
            print_rule(policy[0].ruleList.cEntry[i]);
        return 0;
    }
    return usage();
}

// ---- notification targets ---------------------------------------------------

int mail_command(const Args &a)
{
    if (a.size() == 2 && a[1] == "get") {
        EmailSetting mail{};
        int rc = told(sysl_getEmailSetting(&mail));
        if (rc == 0)
            printf("host=%s port=%d account=%s password=%s\n", mail.primary.smtpServerHostName, mail.primary.portNo,
                   mail.primary.accountName, mail.primary.password[0] ? "(set)" : "(none)");
        return rc;
    }
    long port;
    if (a.size() < 5 || a[1] != "set" || !number(a[3], port))
        return usage();
    EmailSetting mail{};
    // Reading the stored record first keeps what the command line does not name: without
    // --password-stdin the stored password is written back.
    sysl_getEmailSetting(&mail);
    mail.primary.portNo = int32_t(port);
    if (!put_text(mail.primary.smtpServerHostName, a[2], "the host") ||
        !put_text(mail.primary.accountName, a[4], "the account"))
        return kUsage;
    for (size_t i = 5; i < a.size(); i++) {
        if (a[i] != "--password-stdin")
            return usage();
        if (!put_text(mail.primary.password, password_from_stdin(), "the password"))
            return kUsage;
    }
    return told(sysl_setEmailSetting(&mail));
}

int ftp_command(const Args &a)
{
    if (a.size() == 2 && a[1] == "get") {
        FTPSetting ftp{};
        int rc = told(sysl_getFTPSetting(&ftp));
        if (rc == 0)
            printf("host=%s port=%d account=%s dir=%s passive=%d password=%s\n",
                   ftp.primary.addressType == 0 ? ftp.primary.ipAddress : ftp.primary.hostname, ftp.primary.portNo,
                   ftp.primary.accountName, ftp.primary.ShareDIR, ftp.primary.passiveModeEnabled,
                   ftp.primary.password[0] ? "(set)" : "(none)");
        return rc;
    }
    long port;
    if (a.size() < 6 || a[1] != "set" || !number(a[3], port))
        return usage();
    FTPSetting ftp{};
    sysl_getFTPSetting(&ftp);
    ftp.primary.portNo = int32_t(port);
    // The upload takes the address or the name by the address type.
    in_addr ipv4;
    // inet_pton returns 1 just for a complete dotted IPv4 address; other text is kept as a host
    // name with type 1.
    bool address = inet_pton(AF_INET, a[2].c_str(), &ipv4) == 1;
    ftp.primary.addressType = address ? 0 : 1;
    // Both fields are cleared because one alone is filled below; switching from an address to a
    // name would otherwise leave the old address in the record.
    memset(ftp.primary.ipAddress, 0, sizeof ftp.primary.ipAddress);
    memset(ftp.primary.hostname, 0, sizeof ftp.primary.hostname);
    bool host = address ? put_text(ftp.primary.ipAddress, a[2], "the address")
                        : put_text(ftp.primary.hostname, a[2], "the host");
    if (!host || !put_text(ftp.primary.accountName, a[4], "the account") ||
        !put_text(ftp.primary.ShareDIR, a[5], "the folder"))
        return kUsage;
    // These options change just what they name: without --passive the stored mode stays as it was.
    for (size_t i = 6; i < a.size(); i++) {
        if (a[i] == "--passive")
            ftp.primary.passiveModeEnabled = 1;
        else if (a[i] == "--password-stdin") {
            if (!put_text(ftp.primary.password, password_from_stdin(), "the password"))
                return kUsage;
        } else
            return usage();
    }
    return told(sysl_setFTPSetting(&ftp));
}

int http_command(const Args &a)
{
    if (a.size() == 2 && a[1] == "get") {
        EventHttpSetting http{};
        int rc = told(sysl_getEventHttpSetting(&http));
        if (rc == 0)
            printf("enabled=%d url=%s message=%s user=%s password=%s\n", http.enabled, http.transport.destURL,
                   http.transport.destMsg, http.transport.username, http.transport.password[0] ? "(set)" : "(none)");
        return rc;
    }
    if (a.size() < 3 || a[1] != "set")
        return usage();
    EventHttpSetting http{};
    sysl_getEventHttpSetting(&http);
    // Setting a target also switches it on, even if the stored record had it disabled.
    http.enabled = 1;
    if (!put_text(http.transport.destURL, a[2], "the URL"))
        return kUsage;
    size_t i = 3;
    // The index advances inside the condition, and just when a message is present: the options
    // then start at 4, otherwise at 3 with the stored message kept.
    if (i < a.size() && a[i].compare(0, 2, "--") != 0 && !put_text(http.transport.destMsg, a[i++], "the message"))
        return kUsage;
    for (; i < a.size(); i++) {
        if (a[i] == "--user" && i + 1 < a.size()) {
            if (!put_text(http.transport.username, a[++i], "the user"))
                return kUsage;
        } else if (a[i] == "--password-stdin") {
            if (!put_text(http.transport.password, password_from_stdin(), "the password"))
                return kUsage;
        } else
            return usage();
    }
    return told(sysl_setEventHttpSetting(&http));
}

int media_command(const Args &a)
{
    if (a.size() == 2 && a[1] == "get") {
        AlarmMediaInfo media{};
        int rc = told(sysl_getAlarmMediaInfo(&media));
        if (rc == 0)
            printf("pre=%d post=%d\n", media.preAlarmInterval, media.postAlarmInterval);
        return rc;
    }
    long pre, post;
    // The order matters: both numbers are parsed before their signs are tested, as pre and post
    // have no value until then.
    if (a.size() != 4 || a[1] != "set" || !number(a[2], pre) || !number(a[3], post) || pre < 0 || post < 0)
        return usage();
    AlarmMediaInfo media{};
    sysl_getAlarmMediaInfo(&media);
    media.preAlarmInterval = int32_t(pre);
    media.postAlarmInterval = int32_t(post);
    return told(sysl_setAlarmMediaInfo(&media));
}

// ---- events -------------------------------------------------------------------

int event_command(const Args &a)
{
    if (a.size() < 3 || a.size() > 5 || a[1] != "post")
        return usage();
    // The name is tried first, with 0 meaning that it is not a known name; only then is the text
    // read as a number.
    long type = eventType_code(a[2].c_str());
    if (type == 0 && !number(a[2], type)) {
        fprintf(stderr, "alarmctl: unknown event type %s\n", a[2].c_str());
        return kUsage;
    }
    long source = EVENT_SOURCE_CH1;
    if (a.size() > 3 && !number(a[3], source))
        return usage();
    std::vector<unsigned char> payload;
    if (a.size() > 4) {
        const std::string &hex = a[4];
        // An odd count is refused up front, so each step below has two digits to take.
        if (hex.size() % 2 != 0)
            return usage();
        for (size_t i = 0; i < hex.size(); i += 2) {
            long byte;
            // The prefix makes number read the pair as hexadecimal and refuse other characters:
            // 01000000 becomes the four bytes 1, 0, 0, 0.
            if (!number("0x" + hex.substr(i, 2), byte))
                return usage();
            payload.push_back(static_cast<unsigned char>(byte));
        }
    }
    // Without a payload argument the length is 0, and data() of an empty vector may be null.
    int rc = sysl_postEvent(int(type), int(source), payload.data(), unsigned(payload.size()));
    if (rc != 0)
        fprintf(stderr, "alarmctl: the event was not posted (%d)\n", rc);
    return rc;
}

// A first word and its handler. The handler gets the whole argument list, family word included, so
// its subcommand is at index 1.
struct Family {
    const char *name;
    int (*run)(const Args &);
};

const Family families[] = {
    {"rule", rule_command}, {"mail", mail_command},   {"ftp", ftp_command},
    {"http", http_command}, {"media", media_command}, {"event", event_command},
};

}  // namespace

int main(int argc, char **argv)
{
    Args a(argv + 1, argv + argc);
    if (a.empty()) {
        usage();
        return 2;
    }
    int rc = kUsage;
    bool known = false;
    for (const Family &f : families)
        if (a[0] == f.name) {
            known = true;
            rc = f.run(a);
        }
    // A known family has already printed its own message, so the help is added here just for an
    // unknown first word.
    if (!known)
        rc = usage();
    // Any other nonzero result becomes 1, because a raw result could be cut to its low byte by the
    // system: 256 would read as success.
    return rc == kUsage ? 2 : rc != 0;
}
