// Replays a fuzz target's corpus through its entry point without libFuzzer, so inputs that
// once found a fault keep being run by the normal test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A fuzz target's entry point: returns 0 for an accepted input.
using TFuzzEntry = std::function<int(const uint8_t* data, size_t size)>;

// Feeds every regular file named in `paths`, or found under a directory named there (walked
// recursively, in path order), to `entry` in turn, writing each file's path to `log` before
// it runs (so a crash names its input). Returns the number of files fed. Throws
// std::runtime_error for a path that does not exist or cannot be read, and for an entry that
// returns anything but 0.
size_t ReplayCorpus(const std::vector<std::string>& paths, const TFuzzEntry& entry, std::ostream& log);
