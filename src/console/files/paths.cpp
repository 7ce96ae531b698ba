// The walk from a name to a file (see paths.h): each name of the way opened
// with O_PATH | O_NOFOLLOW relative to the folder reached so far, so that a
// link is seen as a link and judged before it is followed, and nothing is
// looked up by a path twice. A link's text replaces its name in what is left
// of the way; an absolute one starts again at /.
#include "console/files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Whether the kernel's protected-symlinks rule lets the walk follow link, which
// lies in folder: 0, or EACCES for a link in a sticky, world-writable folder
// owned by neither the caller nor the folder's owner. A folder that cannot be
// looked at stops the walk with its errno: the link is not followed unjudged.
int LinkRuleRefuses(int folder, const struct stat& link) {
  struct stat holder;
  if (fstat(folder, &holder) != 0) return errno;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != geteuid() && link.st_uid != holder.st_uid ? EACCES : 0;
}

int OpenStart(bool absolute) { return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Closes folder and holds next instead.
void MoveTo(int& folder, int next) {
  close(folder);
  folder = next;
}

// The walk's state: the folder reached, and what is left of the way from
// At on.
struct Walk {
  int Folder = -1;
  std::string Rest;
  std::size_t At = 0;
  int Links = 0;
};

// Ends the walk with an error; errno is kept. The walk always holds a folder.
int Failed(Walk& walk, int error) {
  close(walk.Folder);
  walk.Folder = -1;
  return error;
}

// The link fd (O_PATH on the link itself) named at walk's place, whose text
// takes the place of [At, end) in the way.
int FollowLink(Walk& walk, int fd, std::size_t end) {
  char text[4096];
  const ssize_t n = readlinkat(fd, "", text, sizeof text);
  const int error = errno;
  close(fd);
  if (n < 0) return error;
  if (n == 0) return ENOENT;
  if (n == static_cast<ssize_t>(sizeof text)) return ENAMETOOLONG;
  walk.Rest = std::string(text, static_cast<std::size_t>(n)) + walk.Rest.substr(end);
  walk.At = 0;
  if (text[0] == '/') {
    const int root = OpenStart(true);
    if (root < 0) return errno;
    MoveTo(walk.Folder, root);
  }
  return 0;
}

}  // namespace

int PathResolve(std::string_view path, FoundPath& found) {
  PathRelease(found);
  path = path.substr(0, path.find('\0'));
  if (path.empty()) return ENOENT;
  Walk walk;
  walk.Rest = path;
  walk.Folder = OpenStart(path[0] == '/');
  if (walk.Folder < 0) return errno;
  std::string last;
  for (;;) {
    while (walk.At < walk.Rest.size() && walk.Rest[walk.At] == '/') ++walk.At;
    if (walk.At == walk.Rest.size()) {  // the way ends in a folder
      last = ".";
      break;
    }
    std::size_t end = walk.Rest.find('/', walk.At);
    if (end == std::string::npos) end = walk.Rest.size();
    const std::string name = walk.Rest.substr(walk.At, end - walk.At);
    // Slashes after the last name: it must be a folder.
    const bool final = walk.Rest.find_first_not_of('/', end) == std::string::npos;
    const bool slashed = final && end < walk.Rest.size();
    if (name.size() >= sizeof found.Name) return Failed(walk, ENAMETOOLONG);
    if (name == "." || name == "..") {
      if (name == "..") {
        const int up = openat(walk.Folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) return Failed(walk, errno);
        MoveTo(walk.Folder, up);
      }
      walk.At = end;
      if (final) {
        last = ".";
        break;
      }
      continue;
    }
    const int fd = openat(walk.Folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && final && !slashed) {  // a file to be made
        last = name;
        break;
      }
      return Failed(walk, errno);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      const int error = errno;
      close(fd);
      return Failed(walk, error);
    }
    if (S_ISLNK(info.st_mode)) {
      int error = LinkRuleRefuses(walk.Folder, info);
      if (error == 0 && ++walk.Links > PathMaxLinks) error = ELOOP;
      if (error != 0) {
        close(fd);
        return Failed(walk, error);
      }
      error = FollowLink(walk, fd, end);
      if (error != 0) return Failed(walk, error);
      continue;
    }
    if (final && !slashed) {
      close(fd);
      last = name;
      break;
    }
    if (!S_ISDIR(info.st_mode)) {
      close(fd);
      return Failed(walk, ENOTDIR);
    }
    MoveTo(walk.Folder, fd);
    walk.At = end;
    if (final) {
      last = ".";
      break;
    }
  }
  found.Folder = walk.Folder;
  std::memcpy(found.Name, last.c_str(), last.size() + 1);
  return 0;
}

void PathRelease(FoundPath& found) {
  if (found.Folder >= 0) close(found.Folder);
  found.Folder = -1;
  found.Name[0] = '\0';
}

int PathOpen(std::string_view path, int flags, mode_t mode, FoundPath* keep) {
  FoundPath found;
  const int error = PathResolve(path, found);
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = openat(found.Folder, found.Name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int saved = errno;
  if (fd >= 0 && keep != nullptr) {
    PathRelease(*keep);
    *keep = found;
  } else {
    PathRelease(found);
  }
  errno = saved;
  return fd;
}
