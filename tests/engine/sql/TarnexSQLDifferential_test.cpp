// Random SELECTs run on the engine and on SQLite over the same random small tables, their
// answers compared: as multisets of rows, and where ORDER BY fully orders the rows, also in
// order. The generator leaves out what the dialect deliberately does differently (see
// tests/sql/README.md): text is never ordered or compared by size (the engine collates by
// locale), no equality of two columns may see nulls on both sides (the engine's join keys, which
// WHERE and ON equalities of two tables become, match null to null), no arithmetic
// meets a null (the null side of an outer join included), no NOT or <> meets a comparison with
// a null (the engine's comparisons are never null), no text is empty (the engine stores an
// empty text as null).
//
// TARNEX_DIFF_QUERIES sets the number of queries (default 2000), TARNEX_DIFF_SEED the seed.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TarnexSQLTestTables.h"
#include "engine/client/TarnexMain.h"
#include "engine/sql/TarnexSQLProcessor.h"

using namespace sql_test;

namespace {

using Row_t = std::vector<std::string>;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

// ---------------------------------------------------------------------------------------------
// The two engines
// ---------------------------------------------------------------------------------------------

class TSQLite {
public:
  TSQLite() { sqlite3_open(":memory:", &Db_); }
  ~TSQLite() { sqlite3_close(Db_); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + " in " + sql);
    }
  }

  // The rows of sql, each value as text (NULL for null). Errors: false with message.
  bool Query(const std::string& sql, std::vector<Row_t>& rows, std::string& message) {
    rows.clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      message = sqlite3_errmsg(Db_);
      return false;
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
      Row_t row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text == nullptr ? std::string("NULL") : std::string(reinterpret_cast<const char*>(text)));
      }
      rows.push_back(std::move(row));
    }
    if (status != SQLITE_DONE) message = sqlite3_errmsg(Db_);
    sqlite3_finalize(statement);
    return status == SQLITE_DONE;
  }

private:
  sqlite3* Db_ = nullptr;
};

bool EngineQuery(const std::string& sql, std::vector<Row_t>& rows, std::string& message) {
  rows.clear();
  try {
    // Through the processor, which runs subqueries as the query component does.
    TTarnexLocalSQLProcessor processor;
    processor.SetSQLText(sql);
    TTarnexLocalCursor* result = processor.Execute();
    if (result == nullptr) throw std::runtime_error("no result");
    TTarnexLocalCursor& cursor = *result;
    const int32_t count = cursor.VisibleFieldDefs->Count();
    TTarnexVariant value;
    cursor.SetBOF();
    while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
      Row_t row;
      for (int32_t i = 0; i < count; ++i) {
        cursor.GetFieldValue(value, i, false, false);
        row.push_back(value.IsNull() ? std::string("NULL") : value.AsString());
      }
      rows.push_back(std::move(row));
    }
    return true;
  } catch (const std::exception& error) {
    message = error.what();
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

// Three tables t1, t2, t3 of the same shape: k integer (0 .. 4, never null: the join key),
// a integer (-2 .. 3 or null), s varchar and n memo (mixed case, repeated, or null).
class TTables {
public:
  static constexpr int Count = 3;

  void Fill(std::mt19937& random, TSQLite& sqlite) {
    static const char* const texts[] = {"a", "A", "b", "B", "ab", "Ab"};
    for (int t = 1; t <= Count; ++t) {
      const std::string name = "t" + std::to_string(t);
      Tables_[t - 1].reset();
      std::vector<std::vector<std::string>> rows;
      const int rowCount = static_cast<int>(random() % 9);
      sqlite.Exec("drop table if exists " + name + "; create table " + name +
                    " (k integer, a integer, s varchar(8), n text)");
      for (int r = 0; r < rowCount; ++r) {
        const std::string k = std::to_string(random() % 5);
        const std::string a = random() % 4 == 0 ? std::string() : std::to_string(static_cast<int>(random() % 6) - 2);
        const std::string s = random() % 4 == 0 ? std::string() : texts[random() % 6];
        const std::string n = random() % 4 == 0 ? std::string() : std::string(texts[random() % 6]) + "long";
        rows.push_back({k, a, s, n});
        auto text = [](const std::string& value) { return value.empty() ? std::string("null") : "'" + value + "'"; };
        sqlite.Exec("insert into " + name + " values (" + k + ", " + (a.empty() ? "null" : a) + ", " + text(s) + ", " +
                    text(n) + ")");
      }
      Tables_[t - 1] = std::make_unique<TTable>(name, rows);
    }
  }

private:
  // The engine's copy of one table (dropped with the object).
  class TTable {
  public:
    TTable(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
      Table_.SetTableName(name);
      Table_.AdvFieldDefs().Add("k", TTarnexFieldType::Integer, 0);
      Table_.AdvFieldDefs().Add("a", TTarnexFieldType::Integer, 0);
      Table_.AdvFieldDefs().Add("s", TTarnexFieldType::Varchar, 8);
      Table_.AdvFieldDefs().Add("n", TTarnexFieldType::Memo, 0);
      if (Table_.Exists()) Table_.DeleteTable();
      Table_.CreateTable();
      Table_.Open();
      const char* names[] = {"k", "a", "s", "n"};
      for (const auto& row : rows) {
        Table_.Append();
        for (size_t i = 0; i < row.size(); ++i)
          if (!row[i].empty()) Table_.FieldByName(names[i]).SetAsString(row[i]);
        Table_.Post();
      }
      Table_.Close();
    }
    ~TTable() {
      try {
        if (Table_.Exists()) Table_.DeleteTable();
      } catch (...) {
      }
    }

  private:
    TTarnexTable Table_;
  };

  std::unique_ptr<TTable> Tables_[Count];
};

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

// One generated query: its text for each engine and how its answer is compared.
struct TQuery {
  std::string Engine;
  std::string SQLite;
  // The positions of the result columns whose sequence ORDER BY fully fixes (empty: compare as
  // multisets only).
  std::vector<size_t> OrderedColumns;
};

class TGenerator {
public:
  explicit TGenerator(std::mt19937& random) : Random_(random) {}

  TQuery Next() {
    TQuery query;
    switch (Pick(10)) {
      case 0: case 1: return SetOperation();
      case 2: case 3: return Grouped();
      default: return Plain();
    }
  }

private:
  size_t Pick(size_t n) { return Random_() % n; }
  bool Chance(size_t percent) { return Pick(100) < percent; }

  // The FROM clause over 1 to 3 tables with aliases x1, x2, x3; joins of every kind on k.
  std::string From(int& tables) {
    tables = 1 + static_cast<int>(Pick(3));
    std::string from = "t" + std::to_string(1 + Pick(3)) + " x1";
    if (tables == 3 && Chance(20)) {
      // x1 joined with a parenthesized join of x2 and x3.
      static const char* const kinds[] = {"join", "left join", "right join", "full join"};
      const std::string outerKind = kinds[Pick(4)], innerKind = kinds[Pick(2)];
      Outer_ = outerKind != "join" || innerKind != "join";
      from += " " + outerKind + " (t" + std::to_string(1 + Pick(3)) + " x2 " + innerKind + " t" +
              std::to_string(1 + Pick(3)) + " x3 on x2.k = x3.k" + (Chance(30) ? " and " + Predicate("x3") : "") +
              ") on x1.k = x" + std::to_string(2 + Pick(2)) + ".k" + (Chance(30) ? " and " + Predicate("x2") : "");
      return from;
    }
    Comma_ = Chance(25) && tables > 1;
    for (int i = 2; i <= tables; ++i) {
      const std::string alias = "x" + std::to_string(i);
      const std::string table = "t" + std::to_string(1 + Pick(3)) + " " + alias;
      const std::string other = "x" + std::to_string(1 + Pick(static_cast<size_t>(i - 1)));
      if (Comma_) {
        from += ", " + table;
        CommaKeys_.push_back(other + ".k = " + alias + ".k");
        continue;
      }
      static const char* const kinds[] = {"join", "inner join", "left join", "left outer join", "right join",
                                          "full join", "cross join"};
      const std::string kind = kinds[Pick(7)];
      if (kind.find("left") != std::string::npos || kind.find("right") != std::string::npos ||
          kind.find("full") != std::string::npos)
        Outer_ = true;
      from += " " + kind + " " + table;
      if (kind == "cross join") continue;
      if (i == 2 && Chance(20)) {  // the left side is one table: its k is unambiguous
        from += " using (k)";
        Using_ = true;
        continue;
      }
      from += " on " + other + ".k = " + alias + ".k";
      if (Chance(40)) from += " and " + Predicate(Chance(50) ? alias : other);
      if (Chance(15)) from += " and " + other + ".a < " + alias + ".a";
    }
    return from;
  }

  // A condition on one table's columns (never ordering text).
  std::string Predicate(const std::string& alias) {
    const std::string a = alias + ".a", s = alias + ".s", k = alias + ".k";
    switch (Pick(13)) {
      case 12: return std::string(Chance(50) ? "not " : "") + "exists (select y.k from t" + std::to_string(1 + Pick(3)) +
                      " y where y.a = 2)";
      case 9: return k + " in (select y.k from t" + std::to_string(1 + Pick(3)) + " y where y.a > 0)";
      case 10: return k + " not in (select y.k from t" + std::to_string(1 + Pick(3)) + " y where y.s = 'a')";
      case 11: return a + " between -1 and 1";
      case 0: return a + " = " + std::to_string(static_cast<int>(Pick(6)) - 2);
      case 1: return a + " < " + std::to_string(static_cast<int>(Pick(6)) - 2);
      case 2: return a + " >= " + std::to_string(static_cast<int>(Pick(6)) - 2);
      case 3: return a + " is null";
      case 4: return s + " is not null";
      case 5: return s + " = '" + std::string(Chance(50) ? "a" : "B") + "'";
      case 6: return k + " in (1, 3)";
      case 7: return a + " <= 0";
      default: return "(" + a + " = 1 or " + s + " = 'A')";
    }
  }

  std::string Where(int tables) {
    std::vector<std::string> parts = CommaKeys_;
    if (Chance(60)) parts.push_back(Predicate("x" + std::to_string(1 + Pick(static_cast<size_t>(tables)))));
    if (Chance(20)) parts.push_back(Predicate("x" + std::to_string(1 + Pick(static_cast<size_t>(tables)))));
    if (tables > 1 && Chance(20))
      parts.push_back("x1.a < x" + std::to_string(tables) + ".a");
    std::string where;
    for (const std::string& part : parts) where += (where.empty() ? " where " : " and ") + part;
    return where;
  }

  void Reset() {
    Comma_ = false;
    Outer_ = false;
    Using_ = false;
    CommaKeys_.clear();
  }

  TQuery Plain() {
    Reset();
    int tables = 0;
    const std::string from = From(tables);
    // Select 1 to 4 columns of the tables; integer columns may be ordered.
    std::vector<std::string> items;
    std::vector<bool> integer;
    std::vector<std::string> pseudonyms;
    std::string sortable;  // a pseudonym of a column that can be sorted
    const size_t count = 1 + Pick(4);
    for (size_t i = 0; i < count; ++i) {
      const std::string alias = "x" + std::to_string(1 + Pick(static_cast<size_t>(tables)));
      size_t column = Pick(5);
      if (column == 3 && Outer_) column = 0;  // an outer join's null side would meet arithmetic
      std::string item;
      if (column == 3) item = alias + ".k * 2 + 1";  // k is never null
      else item = alias + "." + std::string(column == 0 ? "k" : column == 1 ? "a" : column == 2 ? "s" : "n");
      // A pseudonym, sometimes the name of another column of the list.
      if (column == 3 || Chance(20)) {
        static const char* const names[] = {"k", "a", "s", "n", "p"};
        std::string name = names[Pick(5)];
        for (const std::string& taken : pseudonyms)
          if (taken == name) name = "e" + std::to_string(i);
        pseudonyms.push_back(name);
        if (column != 4) sortable = name;  // a large object cannot be sorted
        item += " " + name;
      }
      items.push_back(item);
      integer.push_back(column == 0 || column == 1 || column == 3);
    }
    const bool distinct = Chance(30);
    std::string select = std::string("select ") + (distinct ? "distinct " : "");
    if (!Using_ && Chance(10)) {
      items.clear();
      pseudonyms.clear();
      sortable.clear();
      items.push_back("*");
      integer.assign(1, false);
    }
    for (size_t i = 0; i < items.size(); ++i) select += (i ? ", " : "") + items[i];
    TQuery query;
    std::string text = select + " from " + from + Where(tables);
    if (Chance(40)) {
      // ORDER BY selected integer columns, by position.
      std::string order;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!integer[i] || !Chance(70)) continue;
        order += (order.empty() ? " order by " : ", ") + std::to_string(i + 1) + (Chance(30) ? " desc" : "");
        query.OrderedColumns.push_back(i);
      }
      text += order;
      // Ordered by every selected column, any window of rows is one multiset.
      if (query.OrderedColumns.size() == items.size() && Chance(50))
        text += " limit " + std::to_string(Pick(4)) + (Chance(50) ? " offset " + std::to_string(Pick(4)) : "");
    } else if (!sortable.empty() && Chance(15)) {
      // By a pseudonym (compared as a multiset: the named column may be text).
      text += " order by " + sortable;
    } else if (!distinct && Chance(20)) {
      // A column that is not selected orders the rows (compared as a multiset).
      text += " order by x" + std::to_string(1 + Pick(static_cast<size_t>(tables))) + ".a";
    }
    query.Engine = query.SQLite = text;
    return query;
  }

  TQuery Grouped() {
    Reset();
    int tables = 0;
    const std::string from = From(tables);
    const std::string alias = "x" + std::to_string(1 + Pick(static_cast<size_t>(tables)));
    std::string group = alias + "." + std::string(Chance(50) ? "k" : Chance(50) ? "a" : "s");
    const std::string second = Chance(25) ? ", " + alias + "." + std::string(Chance(50) ? "s" : "a") : "";
    static const char* const aggregates[] = {"count(*)", "count(%.a)", "sum(%.a)", "min(%.a)", "max(%.k)",
                                             "count(%.s)"};
    std::string items = group;
    const size_t count = 1 + Pick(2);
    for (size_t i = 0; i < count; ++i) {
      std::string aggregate = aggregates[Pick(6)];
      const size_t at = aggregate.find('%');
      if (at != std::string::npos)
        aggregate.replace(at, 1, "x" + std::to_string(1 + Pick(static_cast<size_t>(tables))));
      items += ", " + aggregate + " g" + std::to_string(i);
    }
    std::string text = "select " + items + second + " from " + from + Where(tables) + " group by " + group + second;
    if (Chance(40)) {
      const std::string other = "x" + std::to_string(1 + Pick(static_cast<size_t>(tables)));
      switch (Pick(5)) {
        case 3: text += " having " + group + " is not null and count(*) < 3"; break;
        case 4: text += " having g0 > 1"; break;
        case 0: text += " having count(*) > 1"; break;
        case 1: text += " having sum(" + other + ".k) > 3"; break;
        default: text += " having max(" + other + ".a) = 1"; break;
      }
    }
    TQuery query;
    if (group.back() != 's' && Chance(40)) {
      text += " order by 1" + std::string(Chance(50) ? " desc" : "");
      query.OrderedColumns.push_back(0);
    }
    query.Engine = query.SQLite = text;
    return query;
  }

  // A simple SELECT of columns cols (e.g. "k, s") from one table, with a condition sometimes.
  std::string Side(const std::string& columns) {
    std::string text = "select " + columns + " from t" + std::to_string(1 + Pick(3)) + " x1";
    if (Chance(50)) text += " where " + Predicate("x1");
    return text;
  }

  TQuery SetOperation() {
    Reset();
    static const char* const shapes[] = {"x1.k", "x1.a", "x1.s", "x1.k, x1.s", "x1.a, x1.s", "x1.k, x1.a, x1.s",
                                         "x1.n", "x1.k, x1.n"};
    static const char* const operations[] = {"union", "union all", "except", "intersect"};
    const std::string operation = operations[Pick(4)];
    // Only a distinct UNION keeps a large object column.
    const std::string columns = shapes[Pick(operation == "union" ? 8 : 6)];
    TQuery query;
    std::string left = Side(columns);
    if (Chance(15) && columns == "x1.k") left = "select x1.k from t1 x1 group by x1.k";
    if (Chance(15) && columns == "x1.a") left = "select max(x1.a) a from t1 x1 group by x1.k";
    query.Engine = left + " " + operation + " " + Side(columns);
    // A third operand: UNION and EXCEPT nest to the left in both engines (EXCEPT keeps no
    // large object column).
    if (operation != "intersect" && Chance(25))
      query.Engine += std::string(Chance(50) || columns.find(".n") != std::string::npos ? " union " : " except ") +
                      Side(columns);
    query.SQLite = query.Engine;
    return query;
  }

  std::mt19937& Random_;
  bool Comma_ = false;
  bool Outer_ = false;  // the FROM list holds an outer join
  bool Using_ = false;  // ... a join with USING (whose * SQLite shows differently)
  std::vector<std::string> CommaKeys_;  // key equalities of a comma-separated FROM list
};

// ---------------------------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------------------------

std::string RowsText(const std::vector<Row_t>& rows) {
  std::ostringstream text;
  for (const Row_t& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) text << (i ? "|" : "") << row[i];
    text << "\n";
  }
  return text.str();
}

// Why the answers differ; empty when they agree.
std::string Difference(const TQuery& query, std::vector<Row_t> engine, std::vector<Row_t> sqlite) {
  if (!query.OrderedColumns.empty()) {
    auto keys = [&](const std::vector<Row_t>& rows) {
      std::vector<Row_t> sequence;
      for (const Row_t& row : rows) {
        Row_t key;
        for (size_t c : query.OrderedColumns) key.push_back(c < row.size() ? row[c] : "?");
        sequence.push_back(key);
      }
      return sequence;
    };
    if (keys(engine) != keys(sqlite)) return "order differs";
  }
  std::sort(engine.begin(), engine.end());
  std::sort(sqlite.begin(), sqlite.end());
  if (engine != sqlite) return "rows differ";
  return std::string();
}

TEST(SQLDifferential, RandomSelectsAnswerAsSQLiteDoes) {
  const int64_t queries = EnvNumber("TARNEX_DIFF_QUERIES", 2000);
  const auto seed = static_cast<std::mt19937::result_type>(EnvNumber("TARNEX_DIFF_SEED", 20261213));
  std::mt19937 random(seed);
  TSQLite sqlite;
  TTables tables;
  TGenerator generator(random);
  int failures = 0;
  for (int64_t n = 0; n < queries && failures < 10; ++n) {
    if (n % 25 == 0) tables.Fill(random, sqlite);
    const TQuery query = generator.Next();
    std::vector<Row_t> engineRows, sqliteRows;
    std::string engineError, sqliteError;
    const bool sqliteOk = sqlite.Query(query.SQLite, sqliteRows, sqliteError);
    ASSERT_TRUE(sqliteOk) << query.SQLite << "\n" << sqliteError;
    const bool engineOk = EngineQuery(query.Engine, engineRows, engineError);
    std::string difference = engineOk ? Difference(query, engineRows, sqliteRows) : "engine error: " + engineError;
    if (difference.empty()) continue;
    ++failures;
    ADD_FAILURE() << "query " << n << " (seed " << seed << "): " << difference << "\n  " << query.Engine
                  << "\nengine:\n" << RowsText(engineRows) << "sqlite:\n" << RowsText(sqliteRows);
  }
}

}  // namespace
