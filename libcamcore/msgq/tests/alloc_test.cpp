// Nothing is allocated per message: the allocator of this program counts
// the calls made by the test's own thread while the exchanges run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "event_codes.h"
#include "msgq.h"
#include "raw_peer.h"
#include "sysl.h"

// Volatile: the compiler takes malloc for a builtin that reads no program
// state, and would drop a store made only for a hook it calls.
static __thread volatile int counting;
static __thread long allocations;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(UNDER_ADDRESS_SANITIZER)
// The address sanitizer owns malloc: its allocation hook counts instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void *, size_t),
                                                         void (*freed)(const volatile void *));

static void countAllocation(const volatile void *, size_t)
{
    if (counting)
        allocations++;
}
static void ignoreFree(const volatile void *) {}
static const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
#else
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

extern "C" void *malloc(size_t n)
{
    if (counting)
        allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    if (counting)
        allocations++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    if (counting)
        allocations++;
    return __libc_realloc(p, n);
}
#endif

namespace {

using Replies = std::vector<raw::Message>;

TEST(NoAllocation, SendsAndPostsAllocateNothingOnceTheFamilyIsOpen)
{
    auto answer = [](const raw::Message &r) {
        return r.field(raw::kNeedReply) ? Replies{raw::reply_to(r, 0, {1, 2, 3, 4})} : Replies{};
    };
#if defined(UNDER_ADDRESS_SANITIZER)
    ASSERT_NE(hooksInstalled, 0);
#endif
    raw::ScriptedServer cam(int(0x33333333u), int(0x33330001u), answer);
    raw::ScriptedServer event(int(0xCCCCCCCCu), int(0xCCCC0001u), answer);
    int32_t level = 0;
    const uint8_t mask[4] = {1, 0, 0, 0};
    ASSERT_EQ(sysl_getBrightness(0, &level), 0);  // opens the families
    ASSERT_EQ(sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, mask, 4), 0);

    counting = 1;
    void *volatile probe = malloc(16);  // the counter itself works (a pair the compiler cannot drop)
    free(probe);
    counting = 0;
    ASSERT_EQ(allocations, 1);
    allocations = 0;

    counting = 1;
    int failures = 0;
    for (int i = 0; i < 1000; i++) {
        failures += sysl_getBrightness(0, &level) != 0;
        failures += sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, mask, 4) != 0;
    }
    counting = 0;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
