// The registry of the temporary table that every end removes: a name longer
// than the registry holds (256 bytes and more) is not taken, so that no end
// removes the file that the name cut at the registry's end would name, nor an
// earlier temporary that was forgotten meanwhile; a name of 255 bytes, the
// most a file name can have, is taken and removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console/ending.h"

namespace {

struct Folder {
  std::string Path;
  int Fd = -1;
  Folder() {
    char name[] = "/tmp/lektab-temporaries-XXXXXX";
    if (mkdtemp(name) != nullptr) Path = name;
    Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Folder() {
    if (Fd >= 0) close(Fd);
    std::system(("rm -rf '" + Path + "'").c_str());
  }
  bool Make(const std::string& name) const {
    const int fd = openat(Fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  bool Has(const std::string& name) const {
    struct stat info {};
    return fstatat(Fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
};

TEST(Temporaries, ANameOfTheLongestFileNameIsTakenAndRemoved) {
  Folder folder;
  ASSERT_GE(folder.Fd, 0);
  const std::string name(255, 'a');
  ASSERT_TRUE(folder.Make(name));
  EXPECT_TRUE(TemporaryRegister(folder.Fd, name.c_str()));
  TemporariesRemove();
  EXPECT_FALSE(folder.Has(name));
}

TEST(Temporaries, ANameLongerThanTheRegistryHoldsRemovesNothing) {
  struct Case {
    const char* name;
    std::size_t length;
    bool earlier;  // another temporary registered before
  };
  const Case cases[] = {
      {"one byte too long", 256, false},
      {"far too long", 1000, false},
      {"after an earlier temporary", 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    ASSERT_GE(folder.Fd, 0);
    const std::string name(c.length, 'b');
    const std::string cut = name.substr(0, 255);  // the name cut where the registry ends
    ASSERT_TRUE(folder.Make(cut));
    if (c.earlier) {
      ASSERT_TRUE(folder.Make("earlier"));
      ASSERT_TRUE(TemporaryRegister(folder.Fd, "earlier"));
    }
    EXPECT_FALSE(TemporaryRegister(folder.Fd, name.c_str()));
    TemporariesRemove();
    EXPECT_TRUE(folder.Has(cut));
    if (c.earlier) {
      EXPECT_TRUE(folder.Has("earlier")) << "a temporary forgotten for a new one was removed";
    }
  }
}

}  // namespace
