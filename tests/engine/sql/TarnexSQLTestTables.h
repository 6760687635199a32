// What the SELECT and relational-operator tests share: small tables of "MEMORY" made for a test
// and dropped at its end, a query run to its rows (as text), and the tables "TEMP" holds.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLQueryRun.h"
#include "platform/db/DBFields.h"

namespace sql_test {

struct TColumn {
  const char* Name;
  TTarnexFieldType Type;
  int32_t Size;
};

struct TIndex {
  const char* Name;
  const char* Fields;
  bool CaseInsensitive;
};

// A table of "MEMORY" with rows (nullptr = NULL), dropped when the object goes.
class TTestTable {
public:
  TTestTable(const std::string& name, std::initializer_list<TColumn> columns, std::initializer_list<TIndex> indexes,
             std::initializer_list<std::vector<const char*>> rows) {
    Table_.SetTableName(name);
    std::vector<std::string> names;
    for (const TColumn& c : columns) {
      Table_.AdvFieldDefs().Add(c.Name, c.Type, c.Size);
      names.push_back(c.Name);
    }
    for (const TIndex& i : indexes)
      Table_.IndexDefs().Add(i.Name, i.Fields,
                             i.CaseInsensitive ? TIndexOptions{TIndexOption::ixCaseInsensitive} : TIndexOptions{});
    if (Table_.Exists()) Table_.DeleteTable();
    Table_.CreateTable();
    Table_.Open();
    for (const std::vector<const char*>& row : rows) {
      Table_.Append();
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i] != nullptr) Table_.FieldByName(names[i]).SetAsString(row[i]);
      Table_.Post();
    }
    Table_.Close();
  }
  ~TTestTable() {
    try {
      Table_.Close();
      if (Table_.Exists()) Table_.DeleteTable();
    } catch (...) {
    }
  }

private:
  TTarnexTable Table_;
};

// A query's result as text: the visible columns' names joined by ',' and each row's values
// joined by '|' (NULL for a null value).
struct TResult {
  std::string Header;
  std::vector<std::string> Rows;
};

inline TResult ReadResult(TTarnexLocalCursor& cursor) {
  TResult result;
  const TTarnexFieldDefs& fields = *cursor.VisibleFieldDefs;
  for (int32_t i = 0; i < fields.Count(); ++i) result.Header += (i ? "," : "") + fields.Items(i)->Name;
  TTarnexVariant value;
  cursor.SetBOF();
  while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    std::string row;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      cursor.GetFieldValue(value, i, false, false);
      row += (i ? "|" : "") + (value.IsNull() ? std::string("NULL") : value.AsString());
    }
    result.Rows.push_back(row);
  }
  return result;
}

inline TResult RunQuery(const std::string& sql) {
  TTarnexSQLQueryRun run(sql, TTarnexSQLCommandOwner{});
  run.Execute();
  return ReadResult(*run.ResultCursor());
}

inline std::vector<std::string> Rows(const std::string& sql) { return RunQuery(sql).Rows; }

// The names of the tables "TEMP" holds now.
inline std::vector<std::string> TempTables() {
  TTarnexLocalSession session;
  session.DatabaseName = "TEMP";
  session.SetConnected(true);
  std::vector<std::string> names;
  session.GetTableNames(names);
  return names;
}

}  // namespace sql_test
