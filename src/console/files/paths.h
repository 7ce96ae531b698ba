// The way from a file's name to the file, walked one name at a time by lektab
// itself, so that the kernel's protected-symlinks rule holds for every link on
// the way, whatever the system's setting: a link in a sticky, world-writable
// folder is followed only when the caller or the folder's owner owns it. The
// kernel would apply the rule only to the last name of a path, and only when
// fs.protected_symlinks is on; a link to a folder in the middle of a path it
// follows freely. No other file follows links for the files of the run; no
// errno is turned into the system's codes here (files.cpp does that).
#pragma once
#include <sys/types.h>

#include <string_view>

// The kernel's limit of links met on one way.
constexpr int PathMaxLinks = 40;

// Where a path leads: the folder that holds its last name, held open (O_PATH),
// and that name. Every later operation on the file works relative to Folder,
// never by the path again.
struct FoundPath {
  int Folder = -1;
  char Name[256] = {};  // a single name, no '/'; "." when the path ends in a folder
};

// Follows path from the current folder (or from / when it starts with '/'):
// folders one at a time (".." to the parent of the folder actually reached),
// and every symbolic link met, in a folder of the path or at its end, up to
// PathMaxLinks. A path ends at its first NUL, as the system's calls read
// it. The last name need not exist. Returns 0 with found filled (and
// its Folder to be released by PathRelease), or an errno with found empty:
// EACCES at a link the protected-symlinks rule does not follow (and the
// folder's own errno when the folder that holds a link cannot be looked at for
// the rule: the link is never followed unjudged), ELOOP past
// PathMaxLinks links, ENOENT or ENOTDIR for a folder of the way that is
// missing or no folder, ENAMETOOLONG, EMFILE and the like as open gives them.
[[nodiscard]] int PathResolve(std::string_view path, FoundPath& found);

// Closes found's folder, if held.
void PathRelease(FoundPath& found);

// open(path, flags, mode) through PathResolve, the last name opened with
// O_NOFOLLOW relative to the folder found (a link put there since is not
// followed: ELOOP). Returns the descriptor, or -1 with errno. keep (may be
// null) gets the folder found, held open, when the open succeeds.
[[nodiscard]] int PathOpen(std::string_view path, int flags, mode_t mode, FoundPath* keep);
