// SPDX-License-Identifier: Apache-2.0
// Opening a file below a directory so that no path a client sends can leave it. POSIX only.
//
// A request names a file by a relative path; it is opened one component at
// a time with openat and O_NOFOLLOW, so that neither a ".." nor a link
// (planted in the set or among the page's files) leads anywhere else, and
// the last component must be a regular file. The directory itself may be
// reached through a link (an output set given as a link to its directory is
// read where it leads, as `run` writes it).
#pragma once

#include <string>
#include <string_view>

namespace qv::qvhost {

// Whether `relative` is a path this server ever opens: components of
// letters, digits, '.', '_' and '-', separated by single '/', none empty,
// none starting with '.' (so no "." or "..", no hidden files), no leading
// '/', at most 16 components and 512 bytes. Anything else (an absolute
// path, a backslash, a percent sign left over from double encoding, a NUL)
// is refused before the file system is asked.
bool IsPlainRelativePath(std::string_view relative);

// A regular file opened read-only below a directory, or why not.
struct OpenedFile {
  int Fd = -1;  // owned by the caller; -1 when refused
  long long Size = 0;
  std::string Why;  // when refused: "not a plain relative path", "a symbolic link", ...
};

// Opens `relative` below `root` (see above). Fd -1 with Why set when the
// path is not plain, a component is missing, a link or not a directory, or
// the file is not a regular file.
OpenedFile OpenBeneath(const std::string& root, std::string_view relative);

}  // namespace qv::qvhost
