/*
 * Tests platform::NamedLock. It keeps a lock file in XDG_RUNTIME_DIR, named from the lock's name
 * with "/" turned into "_". Nested lock calls are counted, and the file stays locked against other
 * processes until the last unlock. The lock also keeps threads of one process apart. When no lock
 * file can be had, it reports an error but still works within the process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/named_lock.h"
#include "tests/platform/runtime_folders.h"
#include "tests/support/temp_folder.h"

namespace {

// Whether another process could take the lock now: a second open of the
// lock file is, for flock, as good as another process.
bool free_for_others(const std::string& path) {
  // flock locks belong to an open file description, so a fresh open conflicts just as another
  // process would. Closing releases any lock this probe took.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

}  // namespace

TEST(NamedLock, HeldAgainstOtherProcessesUntilTheLastUnlock) {
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  platform::NamedLock lock("Quor_Test/Lock");
  ASSERT_EQ(lock.error(), 0);
  EXPECT_EQ(lock.path(), runtime.path() + "/Quor_Test_Lock.lock");
  EXPECT_TRUE(free_for_others(lock.path()));
  lock.lock();
  // Two locks then one unlock must leave the file held, because the lock counts nesting.
  lock.lock();
  lock.unlock();
  EXPECT_FALSE(free_for_others(lock.path())) << "still held after the inner unlock";
  lock.unlock();
  EXPECT_TRUE(free_for_others(lock.path()));
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedLock, KeepsThreadsOfOneProcessApart) {
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  platform::NamedLock lock("Quor_Test_Threads");
  long counter = 0;  // deliberately plain: the lock alone guards it
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      // NamedLock offers lock and unlock, so lock_guard can hold it. The total reaches 40000 only
      // if no two increments overlap.
      std::lock_guard<platform::NamedLock> guard(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedLock, WithoutALockFileItStillWorksInsideTheProcess) {
  const struct {
    const char* what;
    bool private_folder;
  } cases[] = {{"the lock file cannot be opened", true}, {"no private folder at all", false}};
  for (const auto& c : cases) {
    RuntimeFolders folders;
    if (c.private_folder) {
      setenv("XDG_RUNTIME_DIR", folders.base().c_str(), 1);
      mkdir((folders.base() + "/Quor_Test_Missing.lock").c_str(), 0700);  // in the way
    } else {
      symlink("/", folders.temporary_choice().c_str());
      symlink("/", folders.cache_choice().c_str());
    }
    platform::NamedLock lock("Quor_Test_Missing");
    EXPECT_NE(lock.error(), 0) << c.what;
    lock.lock();
    lock.unlock();
    EXPECT_FALSE(file_exists("/Quor_Test_Missing.lock")) << c.what;
  }
}
