#include "sim_faults.h"
#include "sim_fault_list.h"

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
    long nth;  // 0: every call
    int err;
};

std::vector<Rule> parseRules(const char *spec)
{
    SimFaultRule parsed[64];
    int n = sim_fault_parse(spec, parsed, 64);
    std::vector<Rule> rules;
    for (int i = 0; i < n; i++)
        if (parsed[i].err > 0)
            rules.push_back(Rule{parsed[i].name, parsed[i].nth, parsed[i].err});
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

}  // namespace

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
