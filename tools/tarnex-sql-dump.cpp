// tarnex-sql: reading the tables of the in-memory database, .schema and the dump.
#include "tools/tarnex-sql-dump.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/client/TarnexMain.h"
#include "engine/storage/TarnexBaseDefs.h"
#include "engine/storage/TarnexBaseEngine.h"
#include "engine/storage/TarnexExcept.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Names.h"
#include "tools/tarnex-sql-sqltext.h"

namespace tarnex_sql {

namespace {

// Text of the engine (Windows-1252) in UTF-8; plain ASCII, the common case, as it is.
std::string Utf8(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return Cp1252ToUtf8(text);
  return text;
}

std::string Name(const std::string& engineName) { return SqlName(Utf8(engineName)); }

// A name given in UTF-8 as the engine holds it (Windows-1252); text that is no multi-byte UTF-8
// is taken as it is, as the table opens it.
std::string EngineName(const std::string& name) { return HasMultiByteUtf8(name) ? Utf8ToCp1252(name) : name; }

// The key under which the engine's name rule (SameName) makes two given table names equal.
std::string Key(const std::string& name) { return NameKey(EngineName(name)); }

// The named table of the in-memory database, open for reading its definitions and records.
class TOpenTable {
public:
  explicit TOpenTable(const std::string& name) {
    Table_.SetTableName(EngineName(name));
    Table_.SetReadOnly(true);
    if (!Table_.Exists()) throw ETarnexException(10028, "no such table: %s", {name});
    Table_.Open();
  }
  TTarnexLocalCursor& Cursor() { return *Table_.Cursor(); }

private:
  TTarnexTable Table_;
};

// Whether name is one the engine made up: base followed by digits only.
bool GeneratedName(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() || !SameName(name.substr(0, base.size()), base)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

const TTarnexConstraintDefs& Constraints(TTarnexLocalCursor& cursor) {
  static const TTarnexConstraintDefs none;
  return cursor.ConstraintDefs != nullptr ? *cursor.ConstraintDefs : none;
}

// A single-column unique index named as CREATE TABLE names the index of a UNIQUE column.
bool IsColumnUnique(const TTarnexIndexDef& index) {
  return index.Unique && !index.Primary && index.Columns.size() == 1 && !index.Columns[0].Descending &&
         !index.Columns[0].CaseInsensitive && GeneratedName(index.Name, "C_Unique$" + index.Columns[0].FieldName);
}

std::string KeyColumns(const TTarnexIndexDef& index) {
  std::string out;
  for (const TTarnexIndexColumn& column : index.Columns) {
    if (!out.empty()) out += ", ";
    out += Name(column.FieldName);
    if (column.Descending) out += " DESC";
    if (column.CaseInsensitive) out += " NOCASE";
  }
  return out;
}

const char* ActionText(TTarnexReferentialAction action) {
  switch (action) {
    case TTarnexReferentialAction::Cascade: return "CASCADE";
    case TTarnexReferentialAction::SetNull: return "SET NULL";
    case TTarnexReferentialAction::SetDefault: return "SET DEFAULT";
    case TTarnexReferentialAction::NoAction: return "NO ACTION";
    default: return nullptr;  // restrict, what a key without an ON clause does
  }
}

// "FOREIGN KEY [name] (columns) REFERENCES table ...": a restrict action is written as no ON
// clause, which is how the grammar says restrict.
std::string ForeignKeyLine(const TTarnexConstraintDefForeignKey& key) {
  std::string columns;
  for (const TTarnexNamedReference& column : key.Columns) columns += (columns.empty() ? "" : ", ") + Name(column.Name);
  std::string out = "FOREIGN KEY ";
  if (!key.Name.empty() && !GeneratedName(key.Name, "FOREIGN_KEY_")) out += Name(key.Name) + " ";
  out += "(" + columns + ") REFERENCES " + Name(key.Table.Name);
  if (key.MatchType == TTarnexMatchType::Full) out += " MATCH FULL";
  if (key.MatchType == TTarnexMatchType::Partial) out += " MATCH PARTIAL";
  if (const char* action = ActionText(key.DeleteAction)) out += std::string(" ON DELETE ") + action;
  if (const char* action = ActionText(key.UpdateAction)) out += std::string(" ON UPDATE ") + action;
  return out;
}

// The CREATE TABLE of one open table.
class TCreateTableWriter {
public:
  explicit TCreateTableWriter(TTarnexLocalCursor& cursor) : Cursor_(cursor) {}

  std::string Text() const {
    std::vector<std::string> lines;
    const TTarnexFieldDefs& fields = *Cursor_.FieldDefs;
    for (int32_t i = 0; i < fields.Count(); ++i) lines.push_back(ColumnLine(*fields.Items(i)));
    if (const TTarnexIndexDef* primary = PrimaryIndex()) lines.push_back(PrimaryKeyLine(*primary));
    const TTarnexConstraintDefs& constraints = Constraints(Cursor_);
    for (int32_t i = 0; i < constraints.Count(); ++i)
      if (constraints.Items(i)->ConstraintType == TTarnexConstraintType::ForeignKey)
        lines.push_back(ForeignKeyLine(*static_cast<const TTarnexConstraintDefForeignKey*>(constraints.Items(i))));
    std::string out = "CREATE TABLE " + Name(Cursor_.TableName) + " (\n";
    for (size_t i = 0; i < lines.size(); ++i) out += "\t" + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    return out + ");\n";
  }

private:
  const TTarnexIndexDef* PrimaryIndex() const {
    return Cursor_.IndexDefs != nullptr ? Cursor_.IndexDefs->GetPrimaryIndex() : nullptr;
  }

  std::string PrimaryKeyLine(const TTarnexIndexDef& primary) const {
    std::string base = "C_PK";
    for (const TTarnexIndexColumn& column : primary.Columns) base += "$" + column.FieldName;
    const std::string name = GeneratedName(primary.Name, base) ? "" : Name(primary.Name) + " ";
    return "PRIMARY KEY " + name + "(" + KeyColumns(primary) + ")";
  }

  // The constraint of `type` on field, or nil.
  const TTarnexConstraintDef* FieldConstraint(const TTarnexFieldDef& field, TTarnexConstraintType type) const {
    const TTarnexConstraintDefs& constraints = Constraints(Cursor_);
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      const TTarnexConstraintDef* constraint = constraints.Items(i);
      if (constraint->ConstraintType != type) continue;
      const TTarnexNamedReference& target =
          type == TTarnexConstraintType::NotNull ? static_cast<const TTarnexConstraintDefNotNull*>(constraint)->Target
                                                 : static_cast<const TTarnexConstraintDefCheck*>(constraint)->Target;
      if ((target.ObjectID != InvalidObjectID && target.ObjectID == field.ObjectID) || SameName(target.Name, field.Name))
        return constraint;
    }
    return nullptr;
  }

  bool HasUniqueIndex(const TTarnexFieldDef& field) const {
    if (Cursor_.IndexDefs == nullptr) return false;
    for (int32_t i = 0; i < Cursor_.IndexDefs->Count(); ++i) {
      const TTarnexIndexDef& index = *Cursor_.IndexDefs->Items(i);
      if (IsColumnUnique(index) && SameName(index.Columns[0].FieldName, field.Name)) return true;
    }
    return false;
  }

  // The INITIALVALUE that leaves the field's sequence where it stands once the table's records
  // are inserted again: every inserted record, its own value given or not, takes one step.
  int64_t ReloadedInitialValue(const TTarnexFieldDef& field) const {
    if (Cursor_.TableData == nullptr) return field.AutoincInitialValue;
    const int64_t current = Cursor_.TableData->SequenceManager().FindSequence(field.SequenceID)->CurrentValue;
    return current - Cursor_.TableData->GetRecordCount() * field.AutoincIncrement;
  }

  std::string BlobOptions(const TTarnexFieldDef& field) const {
    static const TTarnexFieldDef defaults;
    if (field.BlobBlockSize == defaults.BlobBlockSize && field.BlobCompressionAlgorithm == 0 &&
        field.BlobCompressionMode == 0)
      return "";
    std::string algorithm = AlgorithmName(static_cast<TTarnexCompressionAlgorithm>(field.BlobCompressionAlgorithm));
    if (algorithm.empty()) algorithm = "NONE";
    return " BLOBBLOCKSIZE " + std::to_string(field.BlobBlockSize) + " BLOBCOMPRESSIONALGORITHM " + algorithm +
           " BLOBCOMPRESSIONMODE " + std::to_string(field.BlobCompressionMode);
  }

  std::string ColumnLine(const TTarnexFieldDef& field) const {
    const bool autoinc = IsAutoIncFieldType(field.FieldType);
    std::string line = Name(field.Name) + " " + ColumnTypeText(field, autoinc ? ReloadedInitialValue(field) : 0);
    if (IsBLOBFieldType(field.FieldType)) line += BlobOptions(field);
    if (field.DefaultValue != nullptr && !field.DefaultValue->IsNull())
      line += " DEFAULT " + ValueLiteral(*field.DefaultValue);
    if (FieldConstraint(field, TTarnexConstraintType::NotNull) != nullptr) line += " NOT NULL";
    if (HasUniqueIndex(field)) line += " UNIQUE";
    if (const auto* check = static_cast<const TTarnexConstraintDefCheck*>(FieldConstraint(field, TTarnexConstraintType::Check))) {
      if (check->MinValue != nullptr && !check->MinValue->IsNull())
        line += " MINVALUE " + std::to_string(check->MinValue->AsLargeInt());
      if (check->MaxValue != nullptr && !check->MaxValue->IsNull())
        line += " MAXVALUE " + std::to_string(check->MaxValue->AsLargeInt());
    }
    return line;
  }

  TTarnexLocalCursor& Cursor_;  // not owned, open
};

std::string IndexesText(TTarnexLocalCursor& cursor) {
  std::string out;
  if (cursor.IndexDefs == nullptr) return out;
  for (int32_t i = 0; i < cursor.IndexDefs->Count(); ++i) {
    const TTarnexIndexDef& index = *cursor.IndexDefs->Items(i);
    if (index.Primary || IsColumnUnique(index)) continue;
    out += std::string("CREATE ") + (index.Unique ? "UNIQUE " : "") + "INDEX " + Name(index.Name) + " ON " +
           Name(cursor.TableName) + " (" + KeyColumns(index) + ");\n";
  }
  return out;
}

// The tables the table's foreign keys reference (as their Key).
std::set<std::string> Referenced(const std::string& table) {
  std::set<std::string> names;
  TOpenTable open(table);
  const TTarnexConstraintDefs& constraints = Constraints(open.Cursor());
  for (int32_t i = 0; i < constraints.Count(); ++i) {
    const TTarnexConstraintDef* constraint = constraints.Items(i);
    if (constraint->ConstraintType != TTarnexConstraintType::ForeignKey) continue;
    names.insert(NameKey(static_cast<const TTarnexConstraintDefForeignKey*>(constraint)->Table.Name));
  }
  return names;
}

// The field numbers of names in the cursor's fields (-1 for a name it lacks).
std::vector<int32_t> FieldNumbers(TTarnexLocalCursor& cursor, const std::vector<std::string>& names) {
  std::vector<int32_t> numbers;
  for (const std::string& name : names) numbers.push_back(cursor.FieldDefs->IndexOfName(name));
  return numbers;
}

// How the rows of a table that references itself are put in order: each row after the row its
// key values name, so that every row's reference is satisfied when it is inserted again.
struct TSelfReferences {
  std::vector<int32_t> Key;                   // the primary key's field numbers
  std::vector<std::vector<int32_t>> Foreign;  // per foreign key to the table itself, its fields
  bool Any() const { return !Key.empty() && !Foreign.empty(); }
};

TSelfReferences SelfReferences(TTarnexLocalCursor& cursor) {
  TSelfReferences references;
  const TTarnexIndexDef* primary = cursor.IndexDefs != nullptr ? cursor.IndexDefs->GetPrimaryIndex() : nullptr;
  if (primary == nullptr) return references;
  std::vector<std::string> keyNames;
  for (const TTarnexIndexColumn& column : primary->Columns) keyNames.push_back(column.FieldName);
  references.Key = FieldNumbers(cursor, keyNames);
  const TTarnexConstraintDefs& constraints = Constraints(cursor);
  for (int32_t i = 0; i < constraints.Count(); ++i) {
    if (constraints.Items(i)->ConstraintType != TTarnexConstraintType::ForeignKey) continue;
    const auto& key = *static_cast<const TTarnexConstraintDefForeignKey*>(constraints.Items(i));
    if (!SameName(key.Table.Name, cursor.TableName) || key.Columns.size() != keyNames.size()) continue;
    std::vector<std::string> names;
    for (const TTarnexNamedReference& column : key.Columns) names.push_back(column.Name);
    references.Foreign.push_back(FieldNumbers(cursor, names));
  }
  if (std::find(references.Key.begin(), references.Key.end(), -1) != references.Key.end()) references.Key.clear();
  return references;
}

// The values of fields in a row joined into one text; empty when one is NULL.
std::string KeyText(const std::vector<std::string>& row, const std::vector<int32_t>& fields) {
  std::string key;
  for (int32_t field : fields) {
    if (field < 0 || row[static_cast<size_t>(field)] == "NULL") return std::string();
    key += row[static_cast<size_t>(field)];
    key += '\x1f';
  }
  return key;
}

// The order in which rows go out: every row after the rows it references (a cycle of rows is
// broken where the walk meets it again).
std::vector<size_t> ReferenceOrder(const std::vector<std::vector<std::string>>& rows, const TSelfReferences& refs) {
  std::map<std::string, size_t> byKey;
  for (size_t r = 0; r < rows.size(); ++r) byKey.emplace(KeyText(rows[r], refs.Key), r);
  enum class TState : uint8_t { New, Open, Done };
  std::vector<TState> state(rows.size(), TState::New);
  std::vector<size_t> order;
  order.reserve(rows.size());
  for (size_t start = 0; start < rows.size(); ++start) {
    std::vector<std::pair<size_t, size_t>> stack;  // row, next foreign key to follow
    if (state[start] == TState::New) stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [row, next] = stack.back();
      state[row] = TState::Open;
      if (next < refs.Foreign.size()) {
        const std::string target = KeyText(rows[row], refs.Foreign[next++]);
        const auto found = target.empty() ? byKey.end() : byKey.find(target);
        if (found != byKey.end() && state[found->second] == TState::New) stack.emplace_back(found->second, 0);
        continue;
      }
      state[row] = TState::Done;
      order.push_back(row);
      stack.pop_back();
    }
  }
  return order;
}

void WriteInsert(std::ostream& out, const std::string& prefix, const std::vector<std::string>& values,
                 std::string& line) {
  line = prefix;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ", ";
    line += values[i];
  }
  line += ");\n";
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// One INSERT per record of the open cursor, in record order, or, for a table that references
// itself, in reference order. False when cancelled.
bool WriteRows(std::ostream& out, TTarnexLocalCursor& cursor, const std::atomic<bool>* cancel) {
  const std::string prefix = "INSERT INTO " + Name(cursor.TableName) + " VALUES (";
  const size_t count = static_cast<size_t>(cursor.FieldDefs->Count());
  const TSelfReferences references = SelfReferences(cursor);
  TTarnexVariant value;
  std::vector<std::string> values(count);
  std::vector<std::vector<std::string>> held;  // the rows of a table that references itself
  std::string line;
  cursor.SetBOF();
  while (cursor.GetRecord(TNavigationDirection::Next) == TNavigationResult::Found) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    for (size_t i = 0; i < count; ++i) {
      cursor.GetFieldValue(value, static_cast<int32_t>(i), false, true);
      values[i] = ValueLiteral(value);
    }
    if (references.Any()) held.push_back(values);
    else WriteInsert(out, prefix, values, line);
  }
  for (size_t row : ReferenceOrder(held, references)) WriteInsert(out, prefix, held[row], line);
  return true;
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

std::string SchemaScript(const std::string& table) {
  TOpenTable open(table);
  return TCreateTableWriter(open.Cursor()).Text() + IndexesText(open.Cursor());
}

std::vector<std::string> IndexNames(const std::string& table) {
  TOpenTable open(table);
  std::vector<std::string> names;
  const TTarnexIndexDefs* indexes = open.Cursor().IndexDefs.get();
  if (indexes == nullptr) return names;
  for (int32_t i = 0; i < indexes->Count(); ++i) names.push_back(Cp1252ToUtf8(indexes->Items(i)->Name));
  return names;
}

std::vector<std::string> ForeignKeyOrder(const std::vector<std::string>& given) {
  // By name first, so that the order does not hang on the catalog's.
  std::vector<std::string> tables = given;
  std::stable_sort(tables.begin(), tables.end(),
                   [](const std::string& a, const std::string& b) { return Key(a) < Key(b); });
  std::map<std::string, std::set<std::string>> references;
  for (const std::string& table : tables) references[Key(table)] = Referenced(table);
  std::vector<std::string> order;
  std::set<std::string> placed;
  std::set<std::string> visiting;
  std::map<std::string, std::string> byKey;
  for (const std::string& table : tables) byKey[Key(table)] = table;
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
  for (const std::string& table : tables) place(Key(table));
  return order;
}

bool WriteDump(std::ostream& out, const std::vector<std::string>& tables, const std::atomic<bool>* cancel) {
  for (const std::string& table : ForeignKeyOrder(tables.empty() ? TableNames() : tables)) {
    TOpenTable open(table);
    out << TCreateTableWriter(open.Cursor()).Text();
    if (!WriteRows(out, open.Cursor(), cancel)) return false;
    out << IndexesText(open.Cursor());
  }
  out.flush();
  return true;
}

namespace {

// Classic wildcard match of bytes ('%' any run, '_' one byte) with one backtrack point for the
// last '%'.
bool MatchesWildcards(const std::string& name, const std::string& pattern) {
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == name[n])) {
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

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // Both in the engine's code page, one byte a character, under the name rule's key; a pattern
  // with a character no table name can hold matches none.
  std::string narrowPattern = pattern, missing;
  if (HasMultiByteUtf8(pattern) && !Utf16ToCp1252Exact(Utf8ToUtf16(pattern), narrowPattern, missing)) return false;
  return MatchesWildcards(Key(name), NameKey(narrowPattern));
}

}  // namespace tarnex_sql
