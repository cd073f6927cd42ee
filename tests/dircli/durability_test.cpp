// Durability: a process killed in the middle of a stream of adds leaves a store holding every add that returned.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using DurabilityTest = TreeFixture;

TEST_F(DurabilityTest, EveryReturnedAddSurvivesSigkill) {
  // The parent opens no store before the fork, so the child shares no connection with it.
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(reports[0]);
    for (uint32_t i = 0; i < 1000000; ++i) {
      if (AddUser("CN=K" + std::to_string(i) + ".O=Acme") != KR_OK) _exit(2);
      if (write(reports[1], &i, sizeof i) != sizeof i) _exit(3);
    }
    _exit(0);
  }
  close(reports[1]);
  uint32_t last = 0, reported = 0;
  while (reported < 200 && read(reports[0], &last, sizeof last) == sizeof last) ++reported;
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Reports that were already in the pipe when the child died count too.
  while (read(reports[0], &last, sizeof last) == sizeof last) ++reported;
  close(reports[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
  ASSERT_EQ(reported, last + 1);

  for (uint32_t i = 0; i <= last; ++i) Info("CN=K" + std::to_string(i) + ".O=Acme");
  // The store opens and takes writes; at most the add in flight may also have landed.
  uint32_t count = Info("O=Acme").subordinateCount;
  EXPECT_GE(count, reported + 1);
  EXPECT_LE(count, reported + 2);
  EXPECT_EQ(AddUser("CN=After.O=Acme"), KR_OK);
}

}  // namespace
}  // namespace dircli::testing
