// tarnex-sql: reading the tables of the in-memory database, and the dump.
#include "tools/tarnex-sql-dump.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "platform/rtl/CodePage.h"

namespace tarnex_sql {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The named table of the in-memory database, open for reading its definitions.
class TOpenTable {
public:
  explicit TOpenTable(const std::string& name) {
    Table_.SetTableName(HasMultiByteUtf8(name) ? Utf8ToCp1252(name) : name);
    Table_.SetReadOnly(true);
    if (!Table_.Exists()) throw std::runtime_error("no table named " + name);
    Table_.Open();
  }
  TTarnexLocalCursor& Cursor() { return *Table_.Cursor(); }

private:
  TTarnexTable Table_;
};

// The tables the table's foreign keys reference (upper case).
std::set<std::string> Referenced(const std::string& table) {
  std::set<std::string> names;
  TOpenTable open(table);
  const TTarnexConstraintDefs* constraints = open.Cursor().ConstraintDefs.get();
  if (constraints == nullptr) return names;
  for (int32_t i = 0; i < constraints->Count(); ++i) {
    const TTarnexConstraintDef* constraint = constraints->Items(i);
    if (constraint->ConstraintType != TTarnexConstraintType::ForeignKey) continue;
    names.insert(Upper(Cp1252ToUtf8(static_cast<const TTarnexConstraintDefForeignKey*>(constraint)->Table.Name)));
  }
  return names;
}

// Text of the engine (Windows-1252) in UTF-8; plain ASCII, the common case, as it is.
std::string Utf8(std::string text) {
  for (unsigned char c : text)
    if (c >= 0x80) return Cp1252ToUtf8(text);
  return text;
}

// The CREATE TABLE of a cursor's script names its key constraints "CONSTRAINT name PRIMARY
// KEY (...)" and "CONSTRAINT name FOREIGN KEY (...)"; the SQL grammar takes the name after the
// key words: "PRIMARY KEY name (...)", "FOREIGN KEY name (...)". Writes the script with its
// CREATE TABLE so changed; the records' text after it goes out as written.
void WriteReadableByGrammar(std::ostream& out, const std::string& script) {
  const std::string end = "\r\n);\r\n";
  const size_t createEnd = script.find(end);
  if (createEnd == std::string::npos) {
    out << script;
    return;
  }
  std::string create = script.substr(0, createEnd);
  for (const std::string keys : {"PRIMARY KEY", "FOREIGN KEY"}) {
    const std::string prefix = "\r\n\tCONSTRAINT ";
    for (size_t at = create.find(prefix); at != std::string::npos; at = create.find(prefix, at + 1)) {
      const size_t name = at + prefix.size();
      const size_t space = create.find(' ', name);
      if (space == std::string::npos || create.compare(space + 1, keys.size(), keys) != 0) continue;
      const std::string constraintName = create.substr(name, space - name);
      create.replace(at + 3, space + 1 + keys.size() - (at + 3), keys + " " + constraintName);
    }
  }
  out << create;
  out.write(script.data() + createEnd, static_cast<std::streamsize>(script.size() - createEnd));
}

}  // namespace

std::vector<std::string> TableNames() {
  TTarnexSession* session = CurrentSession();
  TTarnexDatabase& database = session->OpenDatabase("MEMORY");
  std::vector<std::string> names;
  try {
    database.Handle()->GetTableNames(names);
  } catch (...) {
    session->CloseDatabase(database);
    throw;
  }
  session->CloseDatabase(database);
  for (std::string& name : names) name = Cp1252ToUtf8(name);
  return names;
}

std::string TableScript(const std::string& table, bool withData) {
  TOpenTable open(table);
  TTarnexSQLScriptOptions options;
  options.WithData = withData;
  return Utf8(open.Cursor().GetSQLScript(options));
}

namespace {

// The table, its records, then its indexes: an index made over the loaded records costs less
// than keeping it up to date record by record.
void WriteDumpScript(std::ostream& out, const std::string& table) {
  TOpenTable open(table);
  TTarnexSQLScriptOptions tableAndData;
  tableAndData.WithIndexes = false;
  tableAndData.WithData = true;
  TTarnexSQLScriptOptions indexes;
  indexes.WithCreate = false;
  WriteReadableByGrammar(out, Utf8(open.Cursor().GetSQLScript(tableAndData)));
  out << Utf8(open.Cursor().GetSQLScript(indexes));
}

}  // namespace

std::vector<std::string> IndexNames(const std::string& table) {
  TOpenTable open(table);
  std::vector<std::string> names;
  const TTarnexIndexDefs* indexes = open.Cursor().IndexDefs.get();
  if (indexes == nullptr) return names;
  for (int32_t i = 0; i < indexes->Count(); ++i) names.push_back(Cp1252ToUtf8(indexes->Items(i)->Name));
  return names;
}

std::vector<std::string> ForeignKeyOrder(const std::vector<std::string>& tables) {
  std::map<std::string, std::set<std::string>> references;
  for (const std::string& table : tables) references[Upper(table)] = Referenced(table);
  std::vector<std::string> order;
  std::set<std::string> placed;
  std::set<std::string> visiting;
  std::map<std::string, std::string> byKey;
  for (const std::string& table : tables) byKey[Upper(table)] = table;
  // Depth first: a table's referenced tables first; a reference back into the walk is a cycle
  // and is passed over.
  std::function<void(const std::string&)> place = [&](const std::string& key) {
    if (placed.count(key) != 0 || visiting.count(key) != 0) return;
    visiting.insert(key);
    for (const std::string& target : references[key])
      if (byKey.count(target) != 0) place(target);
    visiting.erase(key);
    placed.insert(key);
    order.push_back(byKey[key]);
  };
  for (const std::string& table : tables) place(Upper(table));
  return order;
}

void WriteDump(std::ostream& out, const std::vector<std::string>& tables) {
  for (const std::string& table : ForeignKeyOrder(tables.empty() ? TableNames() : tables))
    WriteDumpScript(out, table);
  out.flush();
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // Classic wildcard match with one backtrack point for the last '%'.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '_' || std::toupper(static_cast<unsigned char>(pattern[p])) ==
                                         std::toupper(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace tarnex_sql
