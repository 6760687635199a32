// The text of the data files: reading a whole file as lines of Windows-1252 text
// whatever its encoding, and writing one in Windows-1252 with CRLF line ends into a temporary
// file beside it that replaces the old file only once everything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A physical line longer than this many characters keeps only its first part.
inline constexpr std::size_t MaxTextLineLength = 65536;

// The lines of one text file. The file may be Windows-1252, UTF-8 (with or without a byte order
// mark) or UTF-16 with a byte order mark; UTF-8 and UTF-16 are converted to Windows-1252
// (characters outside it become '?'). A file without a mark counts as UTF-8 when it is valid
// UTF-8 holding at least one multi-byte sequence. Lines end in CRLF or LF; NUL bytes are dropped.
class TTextFileLines {
public:
  // Reads the file at `path` (OUT: the lines); false, with no lines, when it cannot be read.
  bool Load(const std::string& path);
  // Takes the lines from `bytes`, the whole content of a file, as Load takes them from the file.
  void LoadBytes(std::string_view bytes);

  int32_t Count() const { return static_cast<int32_t>(Lines_.size()); }
  // The text of line `index` (0-based) without its line end.
  const std::string& Line(int32_t index) const { return Lines_.at(static_cast<std::size_t>(index)).Text; }
  // The line end that followed it in the file: "\r\n", "\n", or "" for a last line without one.
  const std::string& Ending(int32_t index) const { return Lines_.at(static_cast<std::size_t>(index)).Ending; }

private:
  // Decodes `bytes` and splits the text into Lines_.
  void Split(std::string bytes);

  struct TLine {
    std::string Text;    // Windows-1252, without the line end
    std::string Ending;  // "\r\n", "\n" or ""
  };
  std::vector<TLine> Lines_;  // the file's lines in order
};

// Converts the bytes of a text file to Windows-1252 as TTextFileLines reads them.
std::string DecodeTextFile(std::string_view bytes);

// A text file being written: the lines go to a temporary file in the target's directory, which
// Commit renames over the target. Until then, and forever if anything fails, the old file stays
// as it was. Failures raise EInOutError with the file name and the reason.
// The temporary file is ".<target name>.XXXXXX" (six random letters or digits), locked while the
// writer has it open. A writer first removes the unlocked ones of its target: a program killed
// while saving leaves its temporary file behind, and the next save of that file removes it.
class TTextFileWriter {
public:
  // Removes abandoned temporary files of `path` and starts a new one; raises when it cannot be
  // created.
  explicit TTextFileWriter(const std::string& path);
  // Without Commit the temporary file is removed.
  ~TTextFileWriter();
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;

  // Writes `text` (Windows-1252) and CRLF; raises when the write fails.
  void WriteLine(std::string_view text);
  // Called by Commit once the new file is complete and on disk, just before it replaces the
  // target: the file's size in bytes and the CRC-32 (zlib's) of its bytes. Whoever must know
  // what the target will hold records it here, so that it knows after a crash at any moment.
  // An exception thrown by it stops the Commit (the old file stays).
  using TBeforeReplace = std::function<void(int64_t size, uint32_t crc)>;
  // Completes the file and puts it in the target's place; raises when that fails (the old file
  // is then untouched).
  void Commit(const TBeforeReplace& beforereplace = {});

private:
  // Removes the temporary file and raises EInOutError with `reason`.
  [[noreturn]] void Fail(const std::string& reason);
  void Discard();
  void Flush();  // writes the buffered lines to the temporary file

  std::string Path_;      // the target file
  std::string TempPath_;  // the temporary file beside it; empty once renamed or removed
  int Handle_ = -1;       // the temporary file's descriptor while open, holding its lock; owned
  std::string Buffer_;    // lines not yet written to it
  int64_t Size_ = 0;      // bytes written to it so far (Buffer_ not included)
  uint32_t Crc_ = 0;      // CRC-32 of those bytes
};
