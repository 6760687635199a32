// Temporary files in the system's temporary directory: named ones a caller deletes, and
// nameless ones the system removes when their last descriptor closes, however the process ends.
#pragma once

#include <string>

// $TMPDIR, or /tmp when it is unset or empty, with a trailing separator.
std::string GetTempDirectory();
// Creates a new empty file named prefix + a unique part (six characters) in the temporary
// directory and returns its full path; the caller deletes it. Raises EInOutError
// ("Cannot create a temporary file in <dir>: <reason>") when no file can be created.
std::string GetTempFileName(const std::string& prefix = "Tarnex");
// Opens a new empty file for reading and writing in the temporary directory that has no name
// (O_TMPFILE, or a file made like GetTempFileName and unlinked at once where the file system
// cannot do that) and returns its descriptor (close-on-exec), owned by the caller. Nothing is
// left behind when the process ends, even by a kill. Raises EInOutError as GetTempFileName.
int OpenNamelessTempFile(const std::string& prefix = "Tarnex");
bool DeleteFile(const std::string& path);  // true when the file was removed
bool FileExists(const std::string& path);  // true for an existing regular file (not a directory)
