// The entry point every fuzz target defines, and the checks the targets share.
//
// Each target is one translation unit defining LLVMFuzzerTestOneInput. Under libFuzzer the
// fuzzer's own main drives it; in the normal build the replay driver (FuzzReplay.h) feeds it
// each file of the target's corpus. An input is accepted when the call returns; a crash, a
// sanitizer report, an escaping exception or a failed FuzzCheck is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A property the target asserts about the code under test; a false one aborts the run, so the
// fuzzer keeps the input and the replay fails on it.
#define FuzzCheck(condition)                                                              \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)
