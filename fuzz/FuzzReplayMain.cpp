// The replay program of one fuzz target: feeds every corpus file given on the command line
// (files or directories) to the target's entry point. Fails when no file was fed.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/FuzzReplay.h"
#include "fuzz/FuzzTarget.h"

int main(int argc, char** argv) {
  const std::vector<std::string> paths(argv + 1, argv + argc);
  try {
    const size_t fed = ReplayCorpus(paths, LLVMFuzzerTestOneInput, std::cout);
    if (fed == 0) {
      std::cerr << "no corpus input found\n";
      return 1;
    }
    std::cout << fed << " inputs replayed\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
