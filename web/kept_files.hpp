// What both kinds of loop do to keep a file open between reads (the page template, read on
// every request): only a name in the working folder is kept, and only while an inotify watch on
// that folder reports no change there (a name created, removed or renamed, permissions
// changed). A symbolic link leads to a file in another folder, which nobody watches, so it is
// opened anew each time.
#pragma once

#include <string>

namespace web::internal {

inline constexpr size_t kKeptFiles = 4;

// Whether a file read by `path` may be kept: a name in the working folder.
bool keepable_name(const std::string& path);
// Adds the watch of the working folder to an inotify descriptor; false where refused.
bool watch_working_folder(int inotify_fd);
// Whether `path` names a plain file itself, not a link to one.
bool plain_file(const std::string& path);

}  // namespace web::internal
