// The mu-law filter: the coding rule and the byte orders of its input.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "uLawAudioFilter.hh"
#include "frame_test_source.h"

namespace {

TEST(uLaw, CodesMatchTheG711Rule) {
  // Reference values agree with Python's audioop except where the classic
  // 16-bit rule differs on purpose (-1, -32767 trapped to 0x02, -32768).
  struct {
    int16_t in;
    unsigned char out;
  } cases[] = {{0, 0xff},     {1, 0xff},    {100, 0xf2},    {-100, 0x72},  {1000, 0xce},
               {-1000, 0x4e}, {5000, 0xab}, {-5000, 0x2b},  {12345, 0x97}, {-12345, 0x17},
               {32767, 0x80}, {-1, 0x7f},   {-32767, 0x02}, {-32768, 0x7f}};
  for (auto const& c : cases)
    EXPECT_EQ(c.out, uLawFromPCMAudioSource::uLawFrom16BitLinear(c.in)) << c.in;
}

TEST(uLaw, FilterConvertsEachByteOrderAndKeepsTiming) {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  // Samples 1000 and -1000.
  struct {
    int order;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {0, {0xe8, 0x03, 0x18, 0xfc}}, {1, {0xe8, 0x03, 0x18, 0xfc}}, {2, {0x03, 0xe8, 0xfc, 0x18}}};
  for (auto const& c : cases) {
    uLawFromPCMAudioSource* f = uLawFromPCMAudioSource::createNew(
        *env, new BlockSource(*env, c.bytes), c.order);
    ASSERT_NE(nullptr, f);
    unsigned char buf[16];
    FrameOut out;
    f->getNextFrame(buf, sizeof buf, FrameOut::after, &out, nullptr, nullptr);
    ASSERT_EQ(2u, out.size) << c.order;
    EXPECT_EQ(0xce, buf[0]) << c.order;
    EXPECT_EQ(0x4e, buf[1]) << c.order;
    EXPECT_EQ(7, out.pt.tv_sec);
    EXPECT_EQ(1000u, out.duration);
    Medium::close(f);   // closes its input too
  }
  FramedSource* input = new BlockSource(*env, {});
  EXPECT_EQ(nullptr, uLawFromPCMAudioSource::createNew(*env, input, 3));
  EXPECT_STREQ("uLawFromPCMAudioSource::createNew(): bad \"byteOrdering\" parameter",
               env->getResultMsg());
  Medium::close(input);
  env->reclaim();
  delete sched;
}

}   // namespace
