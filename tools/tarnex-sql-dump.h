// tarnex-sql: what the shell reads about the tables of the in-memory database (names, SQL
// scripts, indexes, foreign keys) and the dump that rebuilds them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnex_sql {

// The tables of the in-memory database, in catalog order (names in UTF-8).
std::vector<std::string> TableNames();

// The table's SQL script as its cursor writes it (CREATE TABLE with its constraints, then a
// CREATE INDEX per index, then with data one INSERT per record), in UTF-8 with the cursor's
// CRLF line ends. Errors of the engine (no such table) propagate.
std::string TableScript(const std::string& table, bool withData);

// The names of the table's indexes, the primary one included, in the table's order.
std::vector<std::string> IndexNames(const std::string& table);

// tables ordered so that every table comes after the tables its foreign keys reference (a
// table referencing itself, or a cycle, keeps its place).
std::vector<std::string> ForeignKeyOrder(const std::vector<std::string>& tables);

// Writes the script that rebuilds tables (all when empty) with their constraints, records and
// indexes (each table's indexes after its records), in foreign-key order.
void WriteDump(std::ostream& out, const std::vector<std::string>& tables);

// Whether name matches pattern, '%' any run of characters and '_' one, ignoring ASCII case.
bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace tarnex_sql
