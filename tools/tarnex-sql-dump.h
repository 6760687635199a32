// tarnex-sql: what the shell reads about the tables of the in-memory database (names, indexes,
// foreign keys), the SQL that creates them (.schema) and the dump that rebuilds them (.dump).
// A dump is the same bytes under every locale and reloads into the same tables, values,
// indexes, constraints and sequence counters.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace tarnex_sql {

// The tables of the in-memory database, in catalog order (names in UTF-8).
std::vector<std::string> TableNames();

// The SQL that creates table (UTF-8, "\n" line ends): CREATE TABLE with its columns, column
// constraints, primary key and foreign keys, then a CREATE INDEX per other index; the same
// text the dump writes around the table's rows. "no such table: NAME" (the engine's code
// 10028) when it does not exist.
std::string SchemaScript(const std::string& table);

// The names of the table's indexes, the primary one included, in the table's order.
std::vector<std::string> IndexNames(const std::string& table);

// tables ordered by name, then so that every table comes after the tables its foreign keys
// reference (a table referencing itself keeps its place).
std::vector<std::string> ForeignKeyOrder(const std::vector<std::string>& tables);

// Writes the script that rebuilds tables (all when empty): per table in foreign-key order its
// CREATE TABLE, one INSERT per record and its other indexes. The records of a table that
// references itself go out parents first, so that every reference holds as they load. cancel
// (not owned, may be nil) stops the dump between records; the answer is false when it did.
bool WriteDump(std::ostream& out, const std::vector<std::string>& tables, const std::atomic<bool>* cancel);

// Whether name matches pattern, '%' any run of characters and '_' one, letter case as the
// engine's name rule (SameName) takes it.
bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace tarnex_sql
