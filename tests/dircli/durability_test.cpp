// Durability: a process killed in the middle of a stream of adds or modifies leaves a store holding every one that returned.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

class DurabilityTest : public TreeFixture {
 protected:
  // Runs step(0), step(1), ... in a child that reports each one that returned, kills the
  // child once `wanted` were reported, and gives the number of the last one reported (or
  // fails the test). step() answers false to stop the child. The parent opens no store
  // before the fork, so the child shares no connection with it.
  template <typename Step>
  void KillAfter(uint32_t wanted, Step step, uint32_t* last_reported) {
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(reports[0]);
      for (uint32_t i = 0; i < 1000000; ++i) {
        if (!step(i)) _exit(2);
        if (write(reports[1], &i, sizeof i) != sizeof i) _exit(3);
      }
      _exit(0);
    }
    close(reports[1]);
    uint32_t last = 0, reported = 0;
    while (reported < wanted && read(reports[0], &last, sizeof last) == sizeof last) ++reported;
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Reports that were already in the pipe when the child died count too.
    while (read(reports[0], &last, sizeof last) == sizeof last) ++reported;
    close(reports[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
    ASSERT_EQ(reported, last + 1);
    *last_reported = last;
  }
};

TEST_F(DurabilityTest, EveryReturnedAddSurvivesSigkill) {
  uint32_t last = 0;
  ASSERT_NO_FATAL_FAILURE(KillAfter(
      200, [&](uint32_t i) { return AddUser("CN=K" + std::to_string(i) + ".O=Acme") == KR_OK; },
      &last));
  const uint32_t reported = last + 1;

  for (uint32_t i = 0; i <= last; ++i) Info("CN=K" + std::to_string(i) + ".O=Acme");
  // The store opens and takes writes; at most the add in flight may also have landed.
  uint32_t count = Info("O=Acme").subordinateCount;
  EXPECT_GE(count, reported + 1);
  EXPECT_LE(count, reported + 2);
  EXPECT_EQ(AddUser("CN=After.O=Acme"), KR_OK);
}

TEST_F(DurabilityTest, EveryReturnedModifySurvivesSigkill) {
  // Each modify's pages stay in the WAL for many commits before they are copied back: a kill
  // in between leaves the file layer to recover them from there.
  constexpr uint32_t kUsers = 20;
  uint32_t last = 0;
  ASSERT_NO_FATAL_FAILURE(KillAfter(
      300,
      [&](uint32_t i) {
        if (i == 0) {
          for (uint32_t u = 0; u < kUsers; ++u) {
            if (AddUser("CN=M" + std::to_string(u) + ".O=Acme") != KR_OK) return false;
          }
        }
        return Modify("CN=M" + std::to_string(i % kUsers) + ".O=Acme",
                      {{KR_CHANGE_CLEAR_FIELD, "Description", {}},
                       {KR_CHANGE_ADD_VALUE, "Description", {"v" + std::to_string(i)}}}) == KR_OK;
      },
      &last));

  // Each user holds the last value reported for it, or the one of the modify in flight.
  for (uint32_t u = 0; u < kUsers; ++u) {
    SCOPED_TRACE(u);
    uint32_t reported_last = last - (last + kUsers - u) % kUsers;
    std::vector<std::string> held = Texts("CN=M" + std::to_string(u) + ".O=Acme", "Description");
    ASSERT_EQ(held.size(), 1u);
    const bool in_flight = (last + 1) % kUsers == u;
    if (held[0] != "v" + std::to_string(reported_last)) {
      EXPECT_TRUE(in_flight && held[0] == "v" + std::to_string(last + 1)) << held[0];
    }
  }
  EXPECT_EQ(Modify("CN=M0.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Description", {}}}), KR_OK);
}

TEST_F(DurabilityTest, StoreFilesAreOwnerOnly) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    struct stat st {};
    ASSERT_EQ(stat((store_path_ + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

TEST_F(DurabilityTest, ThreadsWriteAtOnceThroughTheirOwnConnections) {
  constexpr int kThreads = 4, kAdds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Contexts belong to their thread: each makes its own.
      KrContextHandle c = 0;
      if (KrDSCreateContext(&c) != KR_OK) ++failures;
      for (int i = 0; i < kAdds; ++i) {
        KrBufferHandle request = 0;
        KrDSAllocBuffer(4096, &request);
        KrDSInitBuffer(c, KR_OP_ADD_ENTRY, request);
        KrDSPutFieldName(c, request, "Object Class");
        KrDSPutFieldValue(c, request, KR_SYN_CLASS_NAME, "User");
        KrDSPutFieldName(c, request, "Surname");
        KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, "Doe");
        std::string dn = "CN=T" + std::to_string(t) + "x" + std::to_string(i) + ".O=Acme";
        if (KrDSAddEntry(c, dn.c_str(), nullptr, 0, request) != KR_OK) ++failures;
        KrDSFreeBuffer(request);
      }
      KrDSFreeContext(c);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Info("O=Acme").subordinateCount, 1u + kThreads * kAdds);
}

}  // namespace
}  // namespace dircli::testing
