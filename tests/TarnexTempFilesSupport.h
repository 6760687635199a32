// Helpers for tests of temporary files: a TMPDIR of the test's own, what a directory holds, and
// the nameless files this process holds open.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// The names in dir other than "." and ".."; one "<cannot open DIR>" entry when it cannot be read.
inline std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {"<cannot open " + dir + ">"};
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// How many descriptors of process pid (0: this one) are open on files that have no name any
// more (their /proc link ends in " (deleted)").
inline int CountOpenNamelessFiles(int pid = 0) {
  const std::string dir = pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(pid) + "/fd";
  int count = 0;
  for (const std::string& name : DirectoryEntries(dir)) {
    char target[4096];
    const ssize_t n = readlink((dir + "/" + name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<size_t>(n));
    const std::string mark = " (deleted)";
    if (link.size() > mark.size() && link.compare(link.size() - mark.size(), mark.size(), mark) == 0) ++count;
  }
  return count;
}

// True when descriptor fd is open on a regular file without any name.
inline bool IsNamelessFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
}

// Points TMPDIR at a new directory for the scope's life, then restores it and removes the
// directory (with anything left in it, which a test should have checked for first).
class TTempDirScope {
public:
  TTempDirScope() {
    const char* saved = std::getenv("TMPDIR");
    HadTmpDir_ = saved != nullptr;
    if (saved != nullptr) Saved_ = saved;
    char pattern[] = "/tmp/tarnex_tempdir_XXXXXX";
    if (mkdtemp(pattern) != nullptr) Dir_ = pattern;
    setenv("TMPDIR", Dir_.c_str(), 1);
  }
  ~TTempDirScope() {
    if (HadTmpDir_)
      setenv("TMPDIR", Saved_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    for (const std::string& name : DirectoryEntries(Dir_)) unlink((Dir_ + "/" + name).c_str());
    rmdir(Dir_.c_str());
  }
  TTempDirScope(const TTempDirScope&) = delete;
  TTempDirScope& operator=(const TTempDirScope&) = delete;

  const std::string& Dir() const { return Dir_; }  // empty when it could not be made

private:
  std::string Dir_;
  std::string Saved_;
  bool HadTmpDir_ = false;
};
