/*
 * Decides from a path's form and file type whether its file can be kept open, and sets up the
 * inotify watch on the working folder.
 */
#include "web/kept_files.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace web::internal {

bool keepable_name(const std::string& path) {
  return !path.empty() && path.find('/') == std::string::npos;
}

bool watch_working_folder(int inotify_fd) {
  constexpr uint32_t kChanges = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  return ::inotify_add_watch(inotify_fd, ".", kChanges) >= 0;
}

bool plain_file(const std::string& path) {
  struct stat found {};
  // Without AT_SYMLINK_NOFOLLOW a link would report its target's type and pass as a plain file.
  return ::fstatat(AT_FDCWD, path.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(found.st_mode);
}

}  // namespace web::internal
