// The local cursor tests' fixture: the process's two databases, connected sessions, field and
// index definitions, and a cursor on an in-memory table of people (id, name, count).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexLocalEngine.h"
#include "engine/access/TarnexVariant.h"
#include "engine/storage/TarnexBaseDatabase.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexMemEngine.h"
#include "engine/storage/TarnexTempEngine.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The process's two databases, as the client start-up makes them.

class TDatabasesEnvironment : public ::testing::Environment {
public:
  // Creates the memory database first and the temp database second, and adds each to DatabaseList
  // so that sessions can find them by name. gtest calls this once, before any test runs.
  void SetUp() override {
    Memory = std::make_unique<TTarnexMemoryDatabaseData>();
    DatabaseList().Add(Memory.get());
    Temp = std::make_unique<TTarnexTemporaryDatabaseData>();
    DatabaseList().Add(Temp.get());
  }
  // Destroys the two databases in the reverse of the order they were created.
  void TearDown() override {
    Temp.reset();
    Memory.reset();
  }
  // Static so that tests and helpers can reach the databases without a handle to the environment
  // object.
  static std::unique_ptr<TTarnexMemoryDatabaseData> Memory;
  static std::unique_ptr<TTarnexTemporaryDatabaseData> Temp;
};
std::unique_ptr<TTarnexMemoryDatabaseData> TDatabasesEnvironment::Memory;
std::unique_ptr<TTarnexTemporaryDatabaseData> TDatabasesEnvironment::Temp;
// Registration happens at namespace scope, so it runs during static initialization, before any
// test. gtest takes ownership of the environment object.
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TDatabasesEnvironment);

// Runs f and returns the engine error it raised; fails the test when it raised none.
[[maybe_unused]] ETarnexException Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETarnexException& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  // A value must still be returned after the failure is recorded. Code 0 matches none of the codes
  // the tests compare against, so their own checks fail as well.
  return ETarnexException(0, "");
}

// Returns the message as a std::string, so EXPECT_EQ compares text and not two char pointers.
[[maybe_unused]] std::string Message(const ETarnexException& e) { return e.what(); }

// Returns a session already connected to the named database, owned by the caller. Connecting looks
// the database up by name, as the session tests show for MEMORY and TEMP.
std::unique_ptr<TTarnexLocalSession> Connected(const std::string& databaseName) {
  auto session = std::make_unique<TTarnexLocalSession>();
  session->DatabaseName = databaseName;
  session->SetConnected(true);
  return session;
}

// ---------------------------------------------------------------------------------------------

struct TColumn {
  const char* Name;
  TTarnexFieldType Type;
  // The length for sized types such as Varchar and Char; the fixed-size types here pass 0.
  int32_t Size;
};

// Adds one field definition per column, in list order. The first column becomes field 0, the next
// field 1, and so on, which is the numbering the tests use to address fields.
std::unique_ptr<TTarnexFieldDefs> Fields(std::initializer_list<TColumn> columns) {
  auto defs = std::make_unique<TTarnexFieldDefs>();
  for (const TColumn& s : columns) {
    auto* field = static_cast<TTarnexFieldDef*>(defs->AddNew());
    field->Name = s.Name;
    field->SetFieldType(s.Type, s.Size);
  }
  return defs;
}

// Appends an index whose columns keep their default flags. The returned reference lets a caller
// change a column afterwards, as the script test does to make one descending and case-insensitive.
TTarnexIndexDef& AddIndexDef(TTarnexIndexDefs& defs, const char* name, std::initializer_list<const char*> columns,
                             bool unique = false, bool primary = false) {
  auto* index = static_cast<TTarnexIndexDef*>(defs.AddNew());
  index->Name = name;
  for (const char* c : columns) {
    TTarnexIndexColumn column;
    column.FieldName = c;
    index->Columns.push_back(column);
  }
  index->Unique = unique;
  index->Primary = primary;
  return *index;
}

// A session on "MEMORY" and a cursor on table `name` of it.
struct TMemoryTable {
  // Opens a session on MEMORY and a cursor on it; the table itself is not created here. Passing
  // inMemory false makes the cursor treat the table as neither in-memory nor temporary, which the
  // repair test needs.
  explicit TMemoryTable(const std::string& name, bool inMemory = true) : Session(Connected("MEMORY")) {
    Cursor = std::make_unique<TTarnexLocalCursor>(Session.get());
    Cursor->TableName = name;
    Cursor->InMemory = inMemory;
  }
  // The name is copied before the cursor is destroyed. A fresh cursor then drops the table by that
  // name. Any engine error is swallowed, for example for a table that was never created or was
  // already dropped or renamed, so the destructor never throws.
  ~TMemoryTable() {
    const std::string name = Cursor->TableName;
    Cursor.reset();
    TTarnexLocalCursor dropper(Session.get());
    dropper.TableName = name;
    dropper.InMemory = true;
    try {
      dropper.DeleteTable(true);
    } catch (...) {
    }
  }
  // Opens the table (created from an id, name and count field and an index on name).
  void OpenPeople() {
    // Field numbers are id 0, name 1 and count 2. Opening with definitions creates the in-memory
    // table when it is missing. byname allows duplicates and byid is unique; no constraints are
    // passed.
    auto fields = Fields({{"id", TTarnexFieldType::Integer, 0},
                          {"name", TTarnexFieldType::Varchar, 20},
                          {"count", TTarnexFieldType::Integer, 0}});
    TTarnexIndexDefs indexes;
    AddIndexDef(indexes, "byname", {"name"});
    AddIndexDef(indexes, "byid", {"id"}, true);
    Cursor->OpenTable(fields.get(), &indexes, nullptr);
  }

  // Clears the buffer for a new record, sets the three fields by number and posts the record as an
  // insert. A failed post shows up in Status and is not thrown, hence the assertion. Because it
  // sits in a helper, a failed assertion ends only this function, not the calling test.
  void Insert(int32_t id, const std::string& name, int32_t count = 0) {
    TTarnexLocalCursor& c = *Cursor;
    c.InitRecordBuffer(c.RecordBuffer, true);
    TTarnexVariant value;
    value.SetAsInteger(id);
    c.SetFieldValue(value, 0, nullptr, false);
    TTarnexVariant text;
    text.SetAsString(name);
    c.SetFieldValue(text, 1, nullptr, false);
    TTarnexVariant n;
    n.SetAsInteger(count);
    c.SetFieldValue(n, 2, nullptr, false);
    c.PostRecord(true);
    ASSERT_EQ(c.Status, 0) << c.StatusText;
  }

  int32_t IntField(int32_t fieldNo) {
    TTarnexVariant value;
    Cursor->GetFieldValue(value, fieldNo, false, false);
    // A null field reads as -1, a value no id or count in these tests uses.
    return value.IsNull() ? -1 : value.AsInteger();
  }

  // The ids of every record in the cursor's order, walking forward or backward.
  std::vector<int32_t> Ids(bool forward = true) {
    std::vector<int32_t> ids;
    TTarnexLocalCursor& c = *Cursor;
    // SetBOF or SetEOF places the cursor before the first or after the last record of the current
    // view. The walk therefore follows the active index and filter from one end, and it stops at
    // the first result other than Found.
    if (forward)
      c.SetBOF();
    else
      c.SetEOF();
    const TNavigationDirection step = forward ? TNavigationDirection::Next : TNavigationDirection::Prior;
    while (c.GetRecord(step) == TNavigationResult::Found) ids.push_back(IntField(0));
    return ids;
  }

  // The cursor is constructed from this session's pointer. The destructor resets the cursor before
  // either member is destroyed.
  std::unique_ptr<TTarnexLocalSession> Session;
  std::unique_ptr<TTarnexLocalCursor> Cursor;
};

}  // namespace
