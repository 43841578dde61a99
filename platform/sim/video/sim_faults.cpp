#include "sim_faults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Rule {
    std::string name;
    long nth;   // 0: every call
    int err;
};

int errnoByName(const std::string &s)
{
    static const struct {
        const char *name;
        int value;
    } names[] = {{"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"EIO", EIO},
                 {"ENOENT", ENOENT}, {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV}};
    for (const auto &n : names)
        if (s == n.name)
            return n.value;
    return atoi(s.c_str());
}

std::vector<Rule> parseRules(const char *spec)
{
    std::vector<Rule> rules;
    std::string all = spec ? spec : "";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = item.rfind(':');
        if (colon == std::string::npos)
            continue;
        Rule r;
        r.name = item.substr(0, colon);
        r.nth = 0;
        size_t at = r.name.find('@');
        if (at != std::string::npos) {
            r.nth = atol(r.name.c_str() + at + 1);
            r.name.resize(at);
        }
        r.err = errnoByName(item.substr(colon + 1));
        if (r.err > 0)
            rules.push_back(r);
    }
    return rules;
}

// The parsed rules and the call counts.  Never destroyed, so that calls made
// by other libraries' destructors at exit still find them.
struct FaultState {
    std::mutex lock;
    std::string spec;
    std::vector<Rule> rules;
    std::map<std::string, long> calls;
};

} // namespace

int sim_fault(const char *name)
{
    static FaultState *state = new FaultState;
    std::lock_guard<std::mutex> guard(state->lock);
    std::string &spec = state->spec;
    std::vector<Rule> &rules = state->rules;
    std::map<std::string, long> &calls = state->calls;
    // Re-read on every call so a test can change the rules between cases;
    // call counts start again whenever the rules change.
    const char *now = getenv("VENCSIM_FAIL");
    if (spec != (now ? now : "")) {
        spec = now ? now : "";
        rules = parseRules(now);
        calls.clear();
    }
    long n = ++calls[name];
    for (const Rule &r : rules)
        if (r.name == name && (r.nth == 0 || r.nth == n))
            return r.err;
    return 0;
}
