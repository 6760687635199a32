// Makes writes fail for real: while a TFileSizeLimit lives, no file of the process may grow past
// a number of bytes (the write then fails with EFBIG instead of raising SIGXFSZ).
#pragma once

#include <sys/resource.h>

#include <csignal>

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    Handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Saved_);
    rlimit limit = Saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved_);
    std::signal(SIGXFSZ, Handler_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit Saved_{};                  // the limit before
  void (*Handler_)(int) = nullptr;  // the SIGXFSZ handler before
};
