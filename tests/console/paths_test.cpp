// The walk from a name to a file: folders one at a time, every link judged by
// the protected-symlinks rule before it is followed (in a folder of the path
// as at its end), chains of links up to the kernel's 40, ".." after a link to
// the parent of the folder reached, and what is missing or no folder. Links
// owned by another user are made with lchown, so the cases of the rule run as
// root and skip otherwise.
#include "console/files/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uid_t Nobody = 65534;

struct Tree {
  std::string root;
  Tree() {
    char pattern[] = "/tmp/lektab-paths-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root = pattern;
  }
  ~Tree() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
  std::string operator()(const std::string& name) const { return root + "/" + name; }
};

bool MakeFolder(const std::string& path, mode_t mode, uid_t owner = 0) {
  return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0 && chown(path.c_str(), owner, owner) == 0;
}

bool MakeLink(const std::string& target, const std::string& path, uid_t owner = 0) {
  return symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0;
}

bool MakeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  return fd >= 0 && close(fd) == 0;
}

// True when found's folder is the folder at path.
bool SameFolder(const FoundPath& found, const std::string& path) {
  struct stat a, b;
  return fstat(found.Folder, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every descriptor taken, under a limit of 64, but the left highest of them,
// which stay free (Free, lowest first); everything given back at Release or at
// the end of the scope.
struct DescriptorsTaken {
  rlimit Before{};
  bool Lowered = false;
  std::vector<int> Held;
  std::vector<int> Free;

  // False when the limit cannot be read or lowered.
  bool Take(int left) {
    if (getrlimit(RLIMIT_NOFILE, &Before) != 0) return false;
    rlimit low = Before;
    low.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
    Lowered = true;
    for (int fd = dup(0); fd >= 0; fd = dup(0)) Held.push_back(fd);
    for (int i = 0; i < left && !Held.empty(); ++i) {
      Free.insert(Free.begin(), Held.back());
      close(Held.back());
      Held.pop_back();
    }
    return static_cast<int>(Free.size()) == left;
  }
  // False when the limit cannot be put back.
  bool Release() {
    for (int fd : Held) close(fd);
    Held.clear();
    if (!Lowered) return true;
    Lowered = false;
    return setrlimit(RLIMIT_NOFILE, &Before) == 0;
  }
  ~DescriptorsTaken() { Release(); }
};

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "links of another user need root (lchown)";
    ASSERT_FALSE(t.root.empty());
    ASSERT_TRUE(MakeFolder(t("real"), 0755));
    ASSERT_TRUE(MakeFile(t("real/t.lis")));
    ASSERT_TRUE(MakeFolder(t("real/sub"), 0755));
    // A sticky world-writable folder of root's, as /tmp is.
    ASSERT_TRUE(MakeFolder(t("shared"), 01777));
    ASSERT_TRUE(MakeLink(t("real"), t("shared/theirs"), Nobody));
    ASSERT_TRUE(MakeLink(t("real"), t("shared/mine")));
    ASSERT_TRUE(MakeLink(t("real/t.lis"), t("shared/theirfile"), Nobody));
    ASSERT_TRUE(MakeLink("../real", t("shared/relative")));
    // The same in a sticky world-writable folder of nobody's: nobody's links
    // there are followed, the folder's owner's.
    ASSERT_TRUE(MakeFolder(t("nobodys"), 01777, Nobody));
    ASSERT_TRUE(MakeLink(t("real"), t("nobodys/owners"), Nobody));
    // A folder that is not shared: anybody's links are followed; so they are
    // in a sticky folder that only its owner may write, and in one that
    // anybody may write but that is not sticky.
    ASSERT_TRUE(MakeFolder(t("plain"), 0755));
    ASSERT_TRUE(MakeLink(t("real"), t("plain/theirs"), Nobody));
    ASSERT_TRUE(MakeFolder(t("stickyonly"), 01755));
    ASSERT_TRUE(MakeLink(t("real"), t("stickyonly/theirs"), Nobody));
    ASSERT_TRUE(MakeFolder(t("open"), 0777));
    ASSERT_TRUE(MakeLink(t("real"), t("open/theirs"), Nobody));
    // Chains: three folder links, and 40 and 41 links to the file.
    ASSERT_TRUE(MakeLink("chain2", t("plain/chain1")));
    ASSERT_TRUE(MakeLink("chain3", t("plain/chain2")));
    ASSERT_TRUE(MakeLink(t("real"), t("plain/chain3")));
    for (int i = 1; i <= 41; ++i) {
      const std::string next = i == 41 ? t("real/t.lis") : "l" + std::to_string(i + 1);
      ASSERT_TRUE(MakeLink(next, t("plain/l" + std::to_string(i))));
    }
    ASSERT_TRUE(MakeLink("loop", t("plain/loop")));
    ASSERT_TRUE(MakeLink(t("real/sub"), t("plain/deep")));
    // A protected link further down a chain that starts plainly.
    ASSERT_TRUE(MakeLink(t("shared/theirs"), t("plain/toshared")));
  }

  Tree t;
};

struct Case {
  std::string name;
  std::string path;    // under the tree
  int error;           // 0: found
  std::string folder;  // where the last name is (under the tree)
  std::string last;    // that name
};

TEST_F(Paths, FollowsFoldersAndLinksOneNameAtATime) {
  const Case cases[] = {
      {"a plain path", "real/t.lis", 0, "real", "t.lis"},
      {"a file to be made", "real/new.lis", 0, "real", "new.lis"},
      {"another user's folder link in a shared folder", "shared/theirs/t.lis", EACCES, "", ""},
      {"another user's link at the end in a shared folder", "shared/theirfile", EACCES, "", ""},
      {"the caller's folder link in a shared folder", "shared/mine/t.lis", 0, "real", "t.lis"},
      {"the folder owner's link in its shared folder", "nobodys/owners/t.lis", 0, "real", "t.lis"},
      {"another user's link in a folder that is not shared", "plain/theirs/t.lis", 0, "real", "t.lis"},
      {"another user's link in a sticky folder only its owner writes", "stickyonly/theirs/t.lis", 0, "real", "t.lis"},
      {"another user's link in a world-writable folder, not sticky", "open/theirs/t.lis", 0, "real", "t.lis"},
      {"a protected link reached through another link", "plain/toshared/t.lis", EACCES, "", ""},
      {"a chain of three folder links", "plain/chain1/t.lis", 0, "real", "t.lis"},
      {"a relative link", "shared/relative/t.lis", 0, "real", "t.lis"},
      {"40 links", "plain/l2", 0, "real", "t.lis"},
      {"41 links", "plain/l1", ELOOP, "", ""},
      {"a link to itself", "plain/loop", ELOOP, "", ""},
      {".. after a link: the parent of the folder reached", "plain/deep/../t.lis", 0, "real", "t.lis"},
      {".. after the caller's link in a shared folder", "shared/mine/../shared/mine/t.lis", 0, "real", "t.lis"},
      {"a folder missing", "nothere/t.lis", ENOENT, "", ""},
      {"a file as a folder", "real/t.lis/x", ENOTDIR, "", ""},
      {"a folder at the end", "real/sub/", 0, "real/sub", "."},
      {"dots", "./real/./sub/..//t.lis", 0, "real", "t.lis"},
      {"a way ending in ..", "real/sub/..", 0, "real", "."},
      {"a way ending in . and a slash", "real/./", 0, "real", "."},
      {"a missing name with a slash after it", "real/none/", ENOENT, "", ""},
      {"a missing folder at the end of a link", "plain/deep/none/", ENOENT, "", ""},
      {"the longest name, to be made", "real/" + std::string(255, 'n'), 0, "real", std::string(255, 'n')},
      {"a name one byte longer", "real/" + std::string(256, 'n'), ENAMETOOLONG, "", ""},
      {"a folder's name one byte longer", std::string(256, 'n') + "/t.lis", ENAMETOOLONG, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.path);
    const int freeBefore = dup(0);
    close(freeBefore);
    FoundPath found;
    const int error = PathResolve(t(c.path).c_str(), found);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    if (error == 0 && c.error == 0) {
      EXPECT_TRUE(SameFolder(found, t(c.folder)));
      EXPECT_STREQ(found.Name, c.last.c_str());
    }
    if (error != 0) {
      EXPECT_EQ(found.Folder, -1);
    }
    PathRelease(found);
    const int freeAfter = dup(0);
    close(freeAfter);
    EXPECT_EQ(freeAfter, freeBefore) << "the walk left a descriptor open";
  }
}

TEST_F(Paths, ARelativePathStartsInTheCurrentFolder) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(t("shared").c_str()), 0);
  FoundPath found;
  const int refused = PathResolve("theirs/t.lis", found);
  const int followed = PathResolve("mine/t.lis", found);
  const bool inReal = followed == 0 && SameFolder(found, t("real"));
  PathRelease(found);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(refused, EACCES);
  EXPECT_EQ(followed, 0);
  EXPECT_TRUE(inReal);
}

// A path is its view's bytes up to the first NUL: not the bytes after the
// view (a view into a longer name), nor those after a NUL within it.
TEST_F(Paths, APathEndsAtItsViewsSizeAndAtAFirstNul) {
  const std::string file = t("real/t.lis");
  const std::string longer = file + "/x";
  const std::string nul = file + std::string("\0/x", 3);
  const std::string_view cases[] = {std::string_view(longer).substr(0, file.size()), nul};
  for (const std::string_view path : cases) {
    SCOPED_TRACE(std::to_string(path.size()) + " bytes");
    FoundPath found;
    const int error = PathResolve(path, found);
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_TRUE(error == 0 && SameFolder(found, t("real")));
    EXPECT_STREQ(found.Name, "t.lis");
    PathRelease(found);
  }
  FoundPath found;
  EXPECT_EQ(PathResolve(std::string_view(), found), ENOENT);
  EXPECT_EQ(PathResolve(std::string_view("\0real", 5), found), ENOENT);
  EXPECT_EQ(found.Folder, -1);
  const int fd = PathOpen(std::string_view(longer).substr(0, file.size()), O_RDONLY, 0, nullptr);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  if (fd >= 0) close(fd);
}

TEST_F(Paths, OpenNeverFollowsALinkPutAtTheEndAfterTheWalk) {
  FoundPath kept;
  const int fd = PathOpen(t("shared/mine/t.lis").c_str(), O_RDONLY, 0, &kept);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  EXPECT_TRUE(SameFolder(kept, t("real")));
  EXPECT_STREQ(kept.Name, "t.lis");
  // The name found is now a link: opened relative to the folder, it is refused.
  ASSERT_EQ(rename(t("real/t.lis").c_str(), t("real/u.lis").c_str()), 0);
  ASSERT_TRUE(MakeLink("u.lis", t("real/t.lis")));
  errno = 0;
  EXPECT_EQ(openat(kept.Folder, kept.Name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ELOOP);
  PathRelease(kept);
  EXPECT_EQ(PathOpen(t("shared/theirs/u.lis").c_str(), O_RDONLY, 0, nullptr), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(PathOpen(t("real/none").c_str(), O_RDONLY, 0, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

// A way of slashes alone, or a link to the root at the end of one, ends in a
// folder: the root itself, named ".", which opens as a folder.
TEST_F(Paths, TheRootAloneIsAFolderThatOpens) {
  ASSERT_TRUE(MakeLink("/", t("plain/toroot")));
  for (const std::string& path : {std::string("/"), std::string("///"), t("plain/toroot")}) {
    SCOPED_TRACE(path);
    FoundPath found;
    ASSERT_EQ(PathResolve(path, found), 0);
    EXPECT_TRUE(SameFolder(found, "/"));
    EXPECT_STREQ(found.Name, ".");
    PathRelease(found);
    const int fd = PathOpen(path, O_RDONLY | O_DIRECTORY, 0, nullptr);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) close(fd);
  }
}

// No descriptor left for the folder the walk starts in: the walk says so
// (EMFILE, as the open said it), for a relative way, an absolute one and the
// root alone (a way that opens nothing after its start).
TEST_F(Paths, NoDescriptorLeftToStartTheWalkIsReportedAsSuch) {
  DescriptorsTaken taken;
  ASSERT_TRUE(taken.Take(0));
  FoundPath found;
  const int relative = PathResolve("real/t.lis", found);
  const int relativeFolder = found.Folder;
  const int absolute = PathResolve(t("real/t.lis"), found);
  const int absoluteFolder = found.Folder;
  const int root = PathResolve("/", found);
  const int rootFolder = found.Folder;
  PathRelease(found);
  ASSERT_TRUE(taken.Release());
  EXPECT_EQ(relative, EMFILE) << std::strerror(relative);
  EXPECT_EQ(absolute, EMFILE) << std::strerror(absolute);
  EXPECT_EQ(relativeFolder, -1);
  EXPECT_EQ(absoluteFolder, -1);
  EXPECT_EQ(root, EMFILE) << std::strerror(root);
  EXPECT_EQ(rootFolder, -1);
}

// One descriptor left: the walk's start takes it, and the next folder of the
// way (a name, or "..") cannot be opened. The walk says so (EMFILE) and holds
// nothing afterwards: the descriptor is free again.
TEST_F(Paths, OneDescriptorLeftEndsTheWalkAtItsNextFolderAndLeaksNone) {
  ASSERT_EQ(chdir(t("real").c_str()), 0);
  DescriptorsTaken taken;
  ASSERT_TRUE(taken.Take(1));
  const int spare = taken.Free[0];
  struct Outcome {
    int error;
    int folder;
    int freeAfter;  // the lowest free descriptor after the walk
  };
  std::vector<Outcome> outcomes;
  const char* const ways[] = {"..", "sub/..", "sub/t.lis", "../real/t.lis"};
  for (const char* way : ways) {
    FoundPath found;
    const int error = PathResolve(way, found);
    const int folder = found.Folder;
    PathRelease(found);
    const int probe = dup(0);
    if (probe >= 0) close(probe);
    outcomes.push_back({error, folder, probe});
  }
  ASSERT_TRUE(taken.Release());
  ASSERT_EQ(chdir("/"), 0);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(ways[i]);
    EXPECT_EQ(outcomes[i].error, EMFILE) << std::strerror(outcomes[i].error);
    EXPECT_EQ(outcomes[i].folder, -1);
    EXPECT_EQ(outcomes[i].freeAfter, spare) << "a descriptor of the walk is still open";
  }
}

// A link may hold the longest text the system allows (4095 bytes): it is
// read whole and followed.
TEST_F(Paths, ALinkOfTheLongestTextIsFollowed) {
  std::string text;
  while (text.size() + std::string("../real/t.lis").size() < 4095) text += "./";
  text += "../real/t.lis";
  ASSERT_EQ(text.size(), 4095u);
  ASSERT_TRUE(MakeLink(text, t("plain/longest")));
  FoundPath found;
  ASSERT_EQ(PathResolve(t("plain/longest"), found), 0);
  EXPECT_TRUE(SameFolder(found, t("real")));
  EXPECT_STREQ(found.Name, "t.lis");
  PathRelease(found);
}

// A FoundPath walked again holds the new way's name alone, not the end of a
// longer one found before.
TEST_F(Paths, AWayFoundAgainHoldsOnlyItsOwnName) {
  FoundPath found;
  ASSERT_EQ(PathResolve(t("real/a-rather-long-name.lis"), found), 0);
  ASSERT_EQ(PathResolve(t("real/t.lis"), found), 0);
  EXPECT_EQ(std::string(found.Name, sizeof found.Name).find('\0'), 5u);
  EXPECT_STREQ(found.Name, "t.lis");
  PathRelease(found);
}

// The walk holds no descriptor of its own once it is released: none for the
// links followed on the way (folder links in a chain, a chain of 40 links to
// a file, a link to a folder), and a release made twice closes nothing put
// under the number the first one gave back.
TEST_F(Paths, FollowedLinksAndASecondReleaseLeaveEveryDescriptorAsItWas) {
  const auto open = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const int before = open();
  for (const std::string& way : {t("plain/chain1/t.lis"), t("plain/l2"), t("shared/mine/sub")}) {
    FoundPath found;
    ASSERT_EQ(PathResolve(way, found), 0) << way;
    PathRelease(found);
    EXPECT_EQ(open(), before) << way;
  }
  FoundPath found;
  ASSERT_EQ(PathResolve(t("real/t.lis"), found), 0);
  const int given = found.Folder;
  PathRelease(found);
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  if (other != given) {
    ASSERT_EQ(dup2(other, given), given);
    close(other);
  }
  PathRelease(found);
  EXPECT_GE(fcntl(given, F_GETFD), 0) << "the second release closed a descriptor opened since";
  close(given);
}

// In a process without standard input the walk's own descriptors may be 0:
// the walk works the same and lets 0 go again.
TEST_F(Paths, DescriptorZeroServesTheWalkLikeAnyOther) {
  const int input = dup(0);
  ASSERT_GE(input, 0);
  ASSERT_EQ(close(0), 0);
  struct Outcome {
    int error;
    bool inReal;
    std::string name;
    bool zeroFree;  // descriptor 0 is free again after the release
  };
  std::vector<Outcome> outcomes;
  // From real: the start is 0, and so is the folder found for the first three.
  const std::string ways[] = {"t.lis",
                              "../real/t.lis",
                              "sub/../t.lis",
                              t("real/sub/../t.lis"),
                              t("shared/mine/t.lis"),
                              t("plain/chain1/t.lis")};
  for (const std::string& way : ways) {
    ASSERT_EQ(chdir(t("real").c_str()), 0);
    FoundPath found;
    const int error = PathResolve(way, found);
    const bool inReal = error == 0 && SameFolder(found, t("real"));
    const std::string name = found.Name;
    PathRelease(found);
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    outcomes.push_back({error, inReal, name, probe == 0});
    if (probe >= 0) close(probe);
  }
  // PathOpen's own descriptor may be 0 as well, with the folder kept.
  ASSERT_EQ(chdir(t("").c_str()), 0);
  FoundPath kept;
  const int opened = PathOpen("real/t.lis", O_RDONLY, 0, &kept);
  const bool keptReal = SameFolder(kept, t("real"));
  PathRelease(kept);
  if (opened >= 0) close(opened);
  ASSERT_EQ(dup2(input, 0), 0);
  close(input);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(keptReal) << "the folder found was not kept";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(ways[i]);
    EXPECT_EQ(outcomes[i].error, 0) << std::strerror(outcomes[i].error);
    EXPECT_TRUE(outcomes[i].inReal);
    EXPECT_EQ(outcomes[i].name, "t.lis");
    EXPECT_TRUE(outcomes[i].zeroFree) << "descriptor 0 still held";
  }
}
