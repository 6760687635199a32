// Corpus replay: the file walk and the feeding of each file to the entry point.
#include "fuzz/FuzzReplay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The regular files at or under `path`, sorted; an error for a path that does not exist.
std::vector<fs::path> CorpusFiles(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_regular_file(path)) {
    files.push_back(path);
  } else if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else {
    throw std::runtime_error("no corpus file or directory: " + path.string());
  }
  return files;
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

}  // namespace

size_t ReplayCorpus(const std::vector<std::string>& paths, const TFuzzEntry& entry, std::ostream& log) {
  size_t fed = 0;
  for (const std::string& path : paths) {
    for (const fs::path& file : CorpusFiles(path)) {
      const std::vector<uint8_t> bytes = ReadBytes(file);
      log << file.string() << '\n' << std::flush;
      // An empty vector's data() may be null; the entry always gets a valid pointer.
      static const uint8_t none = 0;
      if (entry(bytes.empty() ? &none : bytes.data(), bytes.size()) != 0)
        throw std::runtime_error("entry point refused " + file.string());
      ++fed;
    }
  }
  return fed;
}
