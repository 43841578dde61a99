// The commit request: the NVRAM daemon, outside this process, makes the
// working store durable when it receives "wait_commit" on the repository
// queue family.
#include "msgq.h"
#include "settings/accessors.h"

namespace {
constexpr int kCommitCommand = 0x4002;
constexpr char kCommitText[] = "wait_commit";
}  // namespace

extern "C" int RL_Nvram_Commit(void)
{
    // The daemon expects the eleven characters without a terminating NUL.
    return RL_msgq_post(kCommitText, sizeof kCommitText - 1, kCommitCommand);
}
