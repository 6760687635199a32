// tarnex-sql --test FILE: runs an SQL behaviour test file and reports every block whose outcome
// differs from the one the file expects.
//
// A file is a sequence of blocks separated by blank lines; a line starting with '#' is a
// comment. Each block is a header line, the lines of one script (run as one -c script would
// be, all blocks in one database), and for a query the expected rows:
//   statement ok          the script succeeds
//   affected N            the script succeeds without a result, affecting N rows
//   error CODE [MESSAGE]  the script fails with native code CODE (null: none) and, when given,
//                         exactly MESSAGE before " - Native error: "
//   query                 the script ends in a result; after a line "----" the expected
//                         header (column names joined by '|') and rows (values joined by '|',
//                         NULL for null), in order
#pragma once

#include <string>

namespace tarnex_sql {

// Returns the process exit status: 0 when every block passed, 1 otherwise (2 for a file that
// cannot be read or a malformed block).
int RunTestFile(const std::string& path);

}  // namespace tarnex_sql
