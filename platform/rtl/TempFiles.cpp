// Temporary file names over mkstemp.
#include "platform/rtl/TempFiles.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string GetTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so result is never empty and back() always has a character to
  // test.
  std::string result = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (result.back() != '/') result += '/';
  return result;
}

std::string GetTempFileName(const std::string& prefix) {
  const std::string dir = GetTempDirectory();
  std::string path = dir + prefix + "XXXXXX";
  // mkstemp overwrites the six trailing X characters in place with a unique part and creates the
  // file exclusively, so two callers never get the same path.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw EInOutError("Cannot create a temporary file in " + dir + ": " + std::strerror(errno));
  // Only the name is handed out: the descriptor closes at once, and the empty file stays until the
  // caller deletes it.
  close(fd);
  return path;
}

int OpenNamelessTempFile(const std::string& prefix) {
  const std::string dir = GetTempDirectory();
  // O_TMPFILE makes an unnamed file inside dir; where the kernel or file system cannot, open fails
  // and the named fallback below runs.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked before anyone can depend on its name.
  std::string path = dir + prefix + "XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw EInOutError("Cannot create a temporary file in " + dir + ": " + std::strerror(errno));
  // After unlink the file lives only while fd, or a copy of it, stays open.
  unlink(path.c_str());
  return fd;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as existing.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
