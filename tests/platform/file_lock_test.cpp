// The lock files of the company lock: the opens refuse what is not a
// regular file without waiting, the whole-file and byte locks turn a second
// holder away (two handles of one process conflict as two processes do),
// and the holder text is replaced whole.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_harness.h"

namespace cashbook::platform {
namespace {

namespace fs = std::filesystem;

// A handle closed when the test ends, whatever it asserted.
struct Handle {
  int fd = -1;
  ~Handle() { CloseLockHandle(fd); }
};

mode_t ModeOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(name.c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

TEST(FileLock, TheLockFileIsMadeWithItsModeWhateverTheUmask) {
  testing::TempInstallation home;
  const mode_t previous = ::umask(077);
  int error = 0;
  Handle lock{OpenLockFile(home.File("LOCKDEMO"), error)};
  ::umask(previous);
  ASSERT_GE(lock.fd, 0) << LockErrorText(error);
  EXPECT_EQ(error, 0);
  const mode_t folderMode = ModeOf(home.path());
  EXPECT_EQ(ModeOf(home.File("LOCKDEMO")), (folderMode & S_IWGRP) != 0 ? 0664u : 0644u);
  EXPECT_EQ(ReadLockText(lock.fd, 100), "");
}

TEST(FileLock, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  testing::TempInstallation home;
  ASSERT_EQ(::mkfifo(home.File("FIFO").c_str(), 0644), 0);
  fs::create_directory(home.File("FOLDER"));
  std::ofstream(home.File("TARGET")) << "user=x\n";
  fs::create_symlink(home.File("TARGET"), home.File("LINK"));

  int error = 0;
  EXPECT_EQ(OpenLockFile(home.File("FIFO"), error), -1);
  EXPECT_EQ(error, kLockNotRegular);
  EXPECT_EQ(LockErrorText(error), "not a regular file");
  EXPECT_EQ(OpenLockFile(home.File("FOLDER"), error), -1);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(OpenLockFile(home.File("LINK"), error), -1);
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(OpenLockFile(home.File("NOFOLDER/LOCKDEMO"), error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(LockErrorText(error), "No such file or directory");

  // The byte lock takes none there, and the lock file alone then counts.
  int handle = 7;
  EXPECT_EQ(TryLockByte(home.File("FIFO"), 100, handle, error), LockOutcome::Missing);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(TryLockByte(home.File("MISSING"), 100, handle, error), LockOutcome::Missing);
  EXPECT_EQ(TryLockByte(home.File("FOLDER"), 100, handle, error), LockOutcome::Failed);
  EXPECT_EQ(error, EISDIR);
}

TEST(FileLock, ASecondHolderOfTheFileIsTurnedAwayUntilTheFirstCloses) {
  testing::TempInstallation home;
  const std::string name = home.File("LOCKDEMO");
  int error = 0;
  Handle first{OpenLockFile(name, error)};
  Handle second{OpenLockFile(name, error)};
  ASSERT_GE(first.fd, 0);
  ASSERT_GE(second.fd, 0);
  EXPECT_EQ(TryLockExclusive(first.fd, error), LockOutcome::Taken);
  EXPECT_EQ(TryLockExclusive(second.fd, error), LockOutcome::Busy);
  EXPECT_EQ(error, EWOULDBLOCK);
  CloseLockHandle(first.fd);
  first.fd = -1;
  EXPECT_EQ(TryLockExclusive(second.fd, error), LockOutcome::Taken);
  EXPECT_TRUE(StillNamed(second.fd, name));
  fs::remove(name);
  EXPECT_FALSE(StillNamed(second.fd, name));
  // A new file in its place is another file.
  Handle third{OpenLockFile(name, error)};
  ASSERT_GE(third.fd, 0);
  EXPECT_FALSE(StillNamed(second.fd, name));
  EXPECT_TRUE(StillNamed(third.fd, name));
}

TEST(FileLock, AByteLockTurnsAwayTheSameByteOnly) {
  testing::TempInstallation home;
  const std::string control = home.File("CONTROL");
  std::ofstream(control) << std::string(512, 'x');
  const std::uint64_t far = std::uint64_t{1} << 40;
  int error = 0;
  Handle first;
  Handle second;
  Handle other;
  EXPECT_EQ(TryLockByte(control, far + 1, first.fd, error), LockOutcome::Taken);
  ASSERT_GE(first.fd, 0);
  EXPECT_EQ(TryLockByte(control, far + 1, second.fd, error), LockOutcome::Busy);
  EXPECT_EQ(second.fd, -1);
  EXPECT_EQ(TryLockByte(control, far + 2, other.fd, error), LockOutcome::Taken);
  // Another descriptor of the file closed elsewhere keeps the lock.
  const int elsewhere = ::open(control.c_str(), O_RDONLY);
  ASSERT_GE(elsewhere, 0);
  ::close(elsewhere);
  EXPECT_EQ(TryLockByte(control, far + 1, second.fd, error), LockOutcome::Busy);
  CloseLockHandle(first.fd);
  first.fd = -1;
  EXPECT_EQ(TryLockByte(control, far + 1, second.fd, error), LockOutcome::Taken);
  // The file itself is untouched.
  EXPECT_EQ(fs::file_size(control), 512u);
}

TEST(FileLock, TheHolderTextIsReplacedWholeAndCleared) {
  testing::TempInstallation home;
  int error = 0;
  Handle lock{OpenLockFile(home.File("LOCKDEMO"), error)};
  ASSERT_GE(lock.fd, 0);
  ASSERT_TRUE(WriteLockText(lock.fd, "user=somebody-long\nhost=office\n"));
  ASSERT_TRUE(WriteLockText(lock.fd, "user=fred\n"));
  EXPECT_EQ(ReadLockText(lock.fd, 1024), "user=fred\n");
  EXPECT_EQ(ReadLockText(lock.fd, 4), "user");
  ClearLockText(lock.fd);
  EXPECT_EQ(ReadLockText(lock.fd, 1024), "");
  EXPECT_EQ(fs::file_size(home.File("LOCKDEMO")), 0u);
}

TEST(FileLock, SameFileIsOneDeviceAndInode) {
  testing::TempInstallation home;
  std::ofstream(home.File("ONE")) << "1";
  std::ofstream(home.File("TWO")) << "1";
  fs::create_hard_link(home.File("ONE"), home.File("ALSO-ONE"));
  EXPECT_TRUE(SameFile(home.File("ONE"), home.File("ALSO-ONE")));
  EXPECT_TRUE(SameFile(home.File("ONE"), home.File("ONE")));
  EXPECT_FALSE(SameFile(home.File("ONE"), home.File("TWO")));
  EXPECT_FALSE(SameFile(home.File("ONE"), home.File("MISSING")));
}

TEST(FileLock, TheProcessFacts) {
  EXPECT_EQ(ProcessId(), static_cast<long>(::getpid()));
  EXPECT_FALSE(ProcessUserName().empty());
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(HostName(), name);
}

}  // namespace
}  // namespace cashbook::platform
