// Delayed-task ordering, cancellation, read-handler fairness and loop exit.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "test_sockets.h"

namespace {

// Drives the scheduler with real timers and loopback sockets, and judges mostly by the letters
// that callbacks append to a string. Each callback gets a pointer to a struct on the test's stack,
// which leads to the log it shares with others. The callback awaited last sets a watch character,
// which makes doEventLoop return; other tests call SingleStep themselves until a condition holds.
// Handlers are registered before a socket is switched to its event. The environment's result
// messages are tested at the end, without the fixture.
struct Recorder {
  std::string order;
  char watch = 0;
  char stopAfter = 0;
};

// The scheduler is handed only a pointer to a Mark, so a Mark must keep its address until its task
// has run or been cancelled.
struct Mark {
  Recorder* rec;
  char label;
};

// The label is appended before it is compared, so the stopping task shows up in the order as well.
void recordTask(void* p) {
  Mark* m = static_cast<Mark*>(p);
  m->rec->order += m->label;
  if (m->label == m->rec->stopAfter) m->rec->watch = 1;
}

// The destructor deletes whatever sched points to at the end, so a test may replace the scheduler
// if it deletes the old one.
class Scheduler : public ::testing::Test {
protected:
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  ~Scheduler() override { delete sched; }
};

TEST_F(Scheduler, DelayedTasksRunInDueOrderAndTiesInSchedulingOrder) {
  Recorder rec;
  rec.stopAfter = 'e';
  // label, delay (ms)
  const std::pair<char, int> plan[] = {{'c', 40}, {'a', 0}, {'d', 40}, {'b', 20}, {'e', 60}};
  std::vector<Mark> marks;
  // Without the reserve, a growing vector would move its elements and leave earlier tasks with
  // dangling pointers.
  marks.reserve(5);
  for (auto const& p : plan) {
    marks.push_back({&rec, p.first});
    sched->scheduleDelayedTask(p.second * 1000, recordTask, &marks.back());
  }
  EXPECT_TRUE(sched->doEventLoop(&rec.watch));
  // 'c' and 'd' are both due at 40 ms; 'c' comes first because it was scheduled first.
  EXPECT_EQ("abcde", rec.order);
}

TEST_F(Scheduler, UnscheduledTaskNeverRunsAndTokenIsCleared) {
  Recorder rec;
  rec.stopAfter = 'z';
  Mark gone{&rec, 'x'}, stop{&rec, 'z'};
  TaskToken t = sched->scheduleDelayedTask(10000, recordTask, &gone);
  // Due 20 ms after the cancelled task, so had that one survived, the order would read "xz".
  sched->scheduleDelayedTask(30000, recordTask, &stop);
  sched->unscheduleDelayedTask(t);
  EXPECT_EQ(nullptr, t);
  sched->unscheduleDelayedTask(t);   // a cleared token is harmless
  sched->doEventLoop(&rec.watch);
  EXPECT_EQ("z", rec.order);
}

TEST_F(Scheduler, RescheduleReplacesThePendingTask) {
  Recorder rec;
  rec.stopAfter = 'b';
  Mark a{&rec, 'a'}, b{&rec, 'b'};
  TaskToken t = sched->scheduleDelayedTask(10000, recordTask, &a);
  // The token is updated to name the new task. If the old one were still pending at 10 ms, the
  // order would be "ab".
  sched->rescheduleDelayedTask(t, 20000, recordTask, &b);
  EXPECT_NE(nullptr, t);
  sched->doEventLoop(&rec.watch);
  EXPECT_EQ("b", rec.order);
}

struct ReadLog {
  std::string order;
  int reads = 0;
  char watch = 0;
};
struct Reader {
  ReadLog* log;
  int sock;
  char label;
};

// Takes a single datagram per call, so a socket with two queued stays readable and must be served
// again. The sixth read, 3 sockets times 2 datagrams, ends the loop.
void readOne(void* p, int) {
  Reader* r = static_cast<Reader*>(p);
  char buf[16];
  recv(r->sock, buf, sizeof buf, 0);
  r->log->order += r->label;
  if (++r->log->reads == 6) r->log->watch = 1;
}

// With select, and with every socket waited for on its event.
TEST_F(Scheduler, ReadableSocketsAreServedRoundRobin) {
  for (bool events : {false, true}) {
    SCOPED_TRACE(events ? "socket events" : "select");
    // Each round starts with a fresh scheduler, so no handler from the previous round's closed
    // sockets remains.
    delete sched;
    sched = BasicTaskScheduler::createNew();
    UdpPair a, b, c;
    ReadLog log;
    Reader ra{&log, a.receiver, 'a'}, rb{&log, b.receiver, 'b'}, rc{&log, c.receiver, 'c'};
    for (int i = 0; i < 2; ++i) {
      a.send("x", 1);
      b.send("y", 1);
      c.send("z", 1);
    }
    // Every receiver holds its datagrams before the handlers go on.
    for (int sock : {a.receiver, b.receiver, c.receiver}) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(sock, &set);
      timeval limit = {10, 0};
      ASSERT_EQ(1, select(sock + 1, &set, nullptr, nullptr, &limit));
    }
    sched->turnOnBackgroundReadHandling(a.receiver, readOne, &ra);
    sched->turnOnBackgroundReadHandling(b.receiver, readOne, &rb);
    sched->turnOnBackgroundReadHandling(c.receiver, readOne, &rc);
    if (events)
      for (int sock : {a.receiver, b.receiver, c.receiver}) sched->useSocketEvent(sock);
    sched->doEventLoop(&log.watch);
    // A scheduler that kept returning to the first readable socket would give "aabbcc".
    EXPECT_EQ("abcabc", log.order);
  }
}

struct Counted {
  int sock;
  int reads = 0;
};

// Empties the socket in one call. The pending-data test comes before recv because recv would block
// on an empty blocking socket.
void readAll(void* p, int) {
  Counted* c = static_cast<Counted*>(p);
  char buf[16];
  while (socketHasPendingData(c->sock) && recv(c->sock, buf, sizeof buf, 0) > 0) ++c->reads;
}

// The RTSP connection keeps select while the media sockets have events: a
// socket without one is still served while the others stream.
TEST_F(Scheduler, ASocketWithoutEventIsServedBesideEventSockets) {
  UdpPair media, plain;
  Counted m{media.receiver}, p{plain.receiver};
  sched->turnOnBackgroundReadHandling(media.receiver, readAll, &m);
  sched->turnOnBackgroundReadHandling(plain.receiver, readAll, &p);
  sched->useSocketEvent(media.receiver);
  plain.send("r", 1);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int sent = 0;
  // Sends at most one media datagram per step, up to 50, and ends once the plain socket was read
  // and the media reads have caught up. That may happen before 50 are sent, so the final check
  // compares with sent.
  while ((p.reads == 0 || m.reads < sent) && std::chrono::steady_clock::now() < limit) {
    if (sent < 50) {
      media.send("m", 1);
      ++sent;
    }
    sched->SingleStep();
  }
  EXPECT_EQ(1, p.reads);
  EXPECT_EQ(sent, m.reads);
}

// Reads one datagram and logs it, without setting a watch; the tests turn the handling off
// themselves.
void turnSelfOff(void* p, int) {
  Reader* r = static_cast<Reader*>(p);
  char buf[16];
  recv(r->sock, buf, sizeof buf, 0);
  r->log->order += r->label;
}

TEST_F(Scheduler, HandlerTurnedOffIsNotCalledAgain) {
  UdpPair a;
  ReadLog log;
  Reader ra{&log, a.receiver, 'a'};
  sched->turnOnBackgroundReadHandling(a.receiver, turnSelfOff, &ra);
  a.send("1", 1);
  while (log.order.empty()) sched->SingleStep();
  sched->turnOffBackgroundReadHandling(a.receiver);
  a.send("2", 1);
  // The second datagram stays unread, so the socket is readable during these steps. Each waits at
  // most 20 ms, since no handler is left to end the wait.
  for (int i = 0; i < 5; ++i) sched->SingleStep(20000);
  EXPECT_EQ("a", log.order);
}

#ifdef _WIN32
// A socket's event makes it non-blocking; once its handling is off it blocks
// again, as the datagram sockets are made.
TEST_F(Scheduler, ASocketLeavingItsEventBlocksAgain) {
  UdpPair a;
  ReadLog log;
  Reader ra{&log, a.receiver, 'a'};
  sched->turnOnBackgroundReadHandling(a.receiver, turnSelfOff, &ra);
  sched->useSocketEvent(a.receiver);
  a.send("1", 1);
  while (log.order.empty()) sched->SingleStep();
  char buf[4];
  // The handler has already taken the only datagram, so a non-blocking recv fails at once.
  EXPECT_EQ(-1, recv(a.receiver, buf, sizeof buf, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  sched->turnOffBackgroundReadHandling(a.receiver);
  // The timeout tells the two modes apart: a blocking recv waits 50 ms and reports WSAETIMEDOUT, a
  // non-blocking one would report WSAEWOULDBLOCK again.
  DWORD ms = 50;
  setsockopt(a.receiver, SOL_SOCKET, SO_RCVTIMEO, (char const*)&ms, sizeof ms);
  EXPECT_EQ(-1, recv(a.receiver, buf, sizeof buf, 0));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
}
#endif

void failIfRun(void* p) { *static_cast<bool*>(p) = true; }

// A stop requested from another thread is seen although nothing is due for
// 10 s and no socket becomes readable.
TEST_F(Scheduler, WatchSetFromAnotherThreadEndsASilentLoop) {
  UdpPair silent;
  bool gapTimerRan = false;
  sched->scheduleDelayedTask(10 * 1000000, failIfRun, &gapTimerRan);
  // The null client data is never used, because nothing is sent to this socket.
  sched->turnOnBackgroundReadHandling(silent.receiver, readOne, nullptr);
  char watch = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *(volatile char*)&watch = 1;
  });
  EXPECT_TRUE(sched->doEventLoop(&watch));
  // The thread refers to watch on this stack frame, so it must be finished before the test
  // returns.
  stopper.join();
  EXPECT_FALSE(gapTimerRan);
}

TEST_F(Scheduler, FailedSelectEndsTheLoopWithAnErrorInsteadOfExiting) {
  // The number outlives the inner block, whose end destroys the pair and closes its sockets.
  int bogus;
  {
    UdpPair gone;
    bogus = gone.receiver;
  }   // closed: select on it fails
  sched->turnOnBackgroundReadHandling(bogus, readOne, nullptr);
  char watch = 0;
  EXPECT_FALSE(sched->doEventLoop(&watch));
  EXPECT_NE(0, sched->lastError());
}

TEST(UsageEnvironment, ResultMessagesConcatenateAndCarryTheSystemError) {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  ASSERT_NE(nullptr, env);
  env->setResultMsg("a", "b", "c");
  env->appendToResultMsg("d");
  EXPECT_STREQ("abcd", env->getResultMsg());
#ifdef _WIN32
  // Gives setResultErrMsg a known system error to append to the prefix.
  WSASetLastError(WSAECONNREFUSED);
#endif
  env->setResultErrMsg("connect() failed: ");
  std::string msg = env->getResultMsg();
  EXPECT_EQ(0u, msg.find("connect() failed: "));
  EXPECT_GT(msg.size(), strlen("connect() failed: "));
  // Any non-null pointer marks the environment as in use; env itself is merely at hand. Once the
  // field is null again, reclaim() frees env, which must not be touched afterwards.
  env->liveMediaPriv = env;   // still in use: reclaim keeps it
  env->reclaim();
  EXPECT_STREQ(msg.c_str(), env->getResultMsg());
  env->liveMediaPriv = nullptr;
  env->reclaim();
  delete sched;
}

}   // namespace
