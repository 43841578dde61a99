// The A-law filter: the coding rule against ffmpeg's coder, the byte orders of
// its input, odd input sizes and its refusal of a bad byte order.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "aLawAudioFilter.hh"
#include "frame_test_source.h"
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

TEST(aLaw, CodesOfTheEdges) {
  struct {
    int16_t in;
    unsigned char out;
  } cases[] = {{0, 0xD5},
               {-8, 0x55},
               {32767, 0xAA},
               {-32768, 0x2A},
               // Just below zero: the smallest negative step, as the Recommendation has it.
               {-1, 0x55},
               {-7, 0x55}};
  for (auto const& c : cases)
    EXPECT_EQ(c.out, aLawFromPCMAudioSource::aLawFrom16BitLinear(c.in)) << c.in;
}

#ifndef _WIN32
// Runs a program (argument vector, no shell); its exit status.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<unsigned char> readFile(std::string const& path) {
  std::vector<unsigned char> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// Every 16-bit sample against ffmpeg's pcm_alaw. ffmpeg rounds to the nearer
// step where this coder truncates, so a few inputs near a step's upper edge
// come out one code apart; everything else is equal.
TEST(aLaw, AllSamplesAgainstFfmpeg) {
  char dir[] = "/tmp/alaw-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string in = std::string(dir) + "/all.s16", out = std::string(dir) + "/all.alaw";
  std::vector<int16_t> samples;
  for (int s = -32768; s <= 32767; ++s) samples.push_back((int16_t)s);
  FILE* f = fopen(in.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(samples.data(), 2, samples.size(), f);   // the host is little-endian
  fclose(f);
  ASSERT_EQ(0, run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le", "-ar", "8000",
                    "-ac", "1", "-i", in, "-f", "alaw", out}));
  std::vector<unsigned char> reference = readFile(out);
  ASSERT_EQ(samples.size(), reference.size());
  // The filter's own path over all of them, as one frame of host-order PCM.
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  std::vector<unsigned char> pcm(samples.size() * 2);
  memcpy(pcm.data(), samples.data(), pcm.size());
  aLawFromPCMAudioSource* filter = aLawFromPCMAudioSource::createNew(*env,
                                                                     new BlockSource(*env, pcm), 0);
  std::vector<unsigned char> coded(samples.size());
  FrameOut frame;
  filter->getNextFrame(coded.data(), (unsigned)coded.size(), FrameOut::after, &frame, nullptr,
                       nullptr);
  ASSERT_EQ(samples.size(), frame.size);
  Medium::close(filter);
  env->reclaim();
  delete sched;
  unsigned differing = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    unsigned char ours = aLawFromPCMAudioSource::aLawFrom16BitLinear(samples[i]);
    ASSERT_EQ(ours, coded[i]) << samples[i];   // the filter's fast path keeps the rule
    if (ours == reference[i]) continue;
    ++differing;
    // Codes are ordered by magnitude once the sign mask is taken off.
    int mask = samples[i] >= 0 ? 0xD5 : 0x55;
    EXPECT_EQ(1, abs((ours ^ mask) - (reference[i] ^ mask))) << samples[i];
  }
  EXPECT_EQ(1789u, differing);
  remove(in.c_str());
  remove(out.c_str());
  rmdir(dir);
}
#endif

struct Env {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  ~Env() {
    env->reclaim();
    delete sched;
  }
};

TEST(aLaw, FilterReadsEachByteOrderAndPassesTimingOn) {
  Env e;
  // Samples 1000 and -1000, then an odd byte that is ignored.
  struct {
    int order;
    std::vector<unsigned char> bytes;
  } cases[] = {{0, {0xe8, 0x03, 0x18, 0xfc, 0x11}},
               {1, {0xe8, 0x03, 0x18, 0xfc, 0x11}},
               {2, {0x03, 0xe8, 0xfc, 0x18, 0x11}}};
  for (auto const& c : cases) {
    BlockSource* input = new BlockSource(*e.env, c.bytes);
    aLawFromPCMAudioSource* f = aLawFromPCMAudioSource::createNew(*e.env, input, c.order);
    ASSERT_NE(nullptr, f);
    unsigned char buf[16];
    FrameOut out;
    f->getNextFrame(buf, sizeof buf, FrameOut::after, &out, nullptr, nullptr);
    ASSERT_EQ(2u, out.size) << c.order;
    EXPECT_EQ(2 * sizeof buf, input->lastMaxSize);   // two input bytes per output byte
    EXPECT_EQ(0xFA, buf[0]) << c.order;
    EXPECT_EQ(0x7A, buf[1]) << c.order;
    EXPECT_EQ(7, out.pt.tv_sec);
    EXPECT_EQ(8, out.pt.tv_usec);
    EXPECT_EQ(1000u, out.duration);
    Medium::close(f);   // closes its input too
  }
}

TEST(aLaw, FrameOf321BytesGives160AndClosurePassesOn) {
  Env e;
  aLawFromPCMAudioSource* f = aLawFromPCMAudioSource::createNew(
      *e.env, new BlockSource(*e.env, std::vector<unsigned char>(321), 1), 1);
  std::vector<unsigned char> buf(1000);
  FrameOut out;
  bool closed = false;
  auto onClose = [](void* d) { *static_cast<bool*>(d) = true; };
  f->getNextFrame(buf.data(), (unsigned)buf.size(), FrameOut::after, &out, onClose, &closed);
  EXPECT_EQ(160u, out.size);
  EXPECT_EQ(0xD5, buf[0]);
  f->getNextFrame(buf.data(), (unsigned)buf.size(), FrameOut::after, &out, onClose, &closed);
  EXPECT_TRUE(closed);
  Medium::close(f);
}

TEST(aLaw, BadByteOrderIsRefused) {
  Env e;
  FramedSource* input = new BlockSource(*e.env, {});
  EXPECT_EQ(nullptr, aLawFromPCMAudioSource::createNew(*e.env, input, 3));
  EXPECT_STREQ("aLawFromPCMAudioSource::createNew(): bad \"byteOrdering\" parameter",
               e.env->getResultMsg());
  Medium::close(input);
}

}   // namespace
