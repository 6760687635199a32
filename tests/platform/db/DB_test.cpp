/*
 * Tests the generic data set through TTestDataSet, an in-memory data set that serves the rows in
 * its Rows member using the layout in Columns. The fixture builds a five-row "pests" table, and
 * most tests open it and check where the cursor ends up, the state and events, the error messages,
 * and the values that fields read back. Table-driven tests copy Columns and Rows into a new data
 * set for each case, so earlier cases cannot change what later cases see. A large-table test
 * counts the record fetches that windowed reads and bookmark jumps make.
 */
#include "platform/db/DB.h"

#include <gtest/gtest.h>

#include "platform/db/TestDataSet.h"
#include "platform/rtl/FormatSettings.h"

namespace {

using dbtest::Column;
using dbtest::Day;
using dbtest::Int;
using dbtest::MessageOf;
using dbtest::Null;
using dbtest::Str;
using dbtest::TTestDataSet;

// Fixture that holds an unopened "pests" data set with five rows. Each test decides when to open
// it and which handlers to attach first.
class DataSetTest : public ::testing::Test {
protected:
  // Sets en-US format settings so that text-to-value conversions, such as the date string in the
  // Locate table, do not depend on the host's settings. Then it defines the columns and rows that
  // every test starts from.
  void SetUp() override {
    FormatSettings() = TFormatSettings::EnUS();
    // Only the string column gets an explicit size (30). The integer, date and memo columns take
    // no size argument.
    Pests.Columns = {{"common", TFieldType::ftString, 30},
                     {"count", TFieldType::ftInteger},
                     {"inspected", TFieldType::ftDate},
                     {"notes", TFieldType::ftMemo}};
    // Row order matters to many expectations. The lowercase "psyllid" is what tells the
    // case-sensitive and case-insensitive Locate cases apart. Moth's null date is what the
    // null-key Locate case finds. Counts 2,1,5,3,4 drive the filter and calculated-field results.
    Pests.AddRow({Str("Spider"), Int(2), Day(2002, 4, 1), Str("web")});
    Pests.AddRow({Str("Psocid"), Int(1), Day(2002, 4, 4), Null()});
    Pests.AddRow({Str("psyllid"), Int(5), Day(2002, 3, 30), Null()});
    Pests.AddRow({Str("Moth"), Int(3), Null(), Null()});
    Pests.AddRow({Str("Beetle"), Int(4), Day(2002, 5, 1), Null()});
  }

  // Reads the current record's common name as text. This is the usual check for which record the
  // cursor is on.
  std::string Common() { return Pests.FieldByName("common").AsString(); }

  // The data set name "pests" is the prefix that most expected error messages start with.
  TTestDataSet Pests{"pests"};
};

// Walks the cursor through a scripted sequence and checks the moved count, the current record, Bof
// and Eof after each step. Each step starts from where the previous one stopped.
TEST_F(DataSetTest, NavigationMovesAndReportsTheEnds) {
  // One navigation step. Action returns how many records the cursor actually moved, or 0 for First
  // and Last. Current names the record expected afterwards.
  struct Step {
    const char* What;
    std::function<int32_t(TDataSet&)> Action;
    int32_t Moved;
    const char* Current;
    bool Bof;
    bool Eof;
  };
  // Moves are clamped at the ends. From Beetle, a further Next returns 0 but sets Eof. From Moth,
  // MoveBy(-10) only gets 3 records back to Spider and sets Bof. After Last, MoveBy(-2) goes
  // Beetle → Moth → psyllid.
  const std::vector<Step> steps = {
      {"First", [](TDataSet& d) { d.First(); return 0; }, 0, "Spider", true, false},
      {"Next", [](TDataSet& d) { return d.MoveBy(1); }, 1, "Psocid", false, false},
      {"MoveBy(2)", [](TDataSet& d) { return d.MoveBy(2); }, 2, "Moth", false, false},
      {"Next to the last", [](TDataSet& d) { return d.MoveBy(1); }, 1, "Beetle", false, false},
      {"Next past the last", [](TDataSet& d) { return d.MoveBy(1); }, 0, "Beetle", false, true},
      {"Next at Eof", [](TDataSet& d) { return d.MoveBy(1); }, 0, "Beetle", false, true},
      {"Prior", [](TDataSet& d) { return d.MoveBy(-1); }, -1, "Moth", false, false},
      {"MoveBy(-10)", [](TDataSet& d) { return d.MoveBy(-10); }, -3, "Spider", true, false},
      {"Last", [](TDataSet& d) { d.Last(); return 0; }, 0, "Beetle", false, true},
      {"MoveBy(-2)", [](TDataSet& d) { return d.MoveBy(-2); }, -2, "psyllid", false, false},
  };
  Pests.Open();
  for (const Step& step : steps) {
    // Each failure is labelled with the step name, so a broken step can be found in the table.
    EXPECT_EQ(step.Action(Pests), step.Moved) << step.What;
    EXPECT_EQ(Common(), step.Current) << step.What;
    EXPECT_EQ(Pests.Bof(), step.Bof) << step.What;
    EXPECT_EQ(Pests.Eof(), step.Eof) << step.What;
  }
}

// Checks what Open builds and what Close tears down when no persistent fields were declared.
TEST_F(DataSetTest, OpenFetchesTheFirstRecordAndCloseDropsTheDefaultFields) {
  Pests.Open();
  EXPECT_EQ(Pests.State(), TDataSetState::dsBrowse);
  // No fields were added before Open, so the fields were created from Columns and count as default
  // fields.
  EXPECT_TRUE(Pests.DefaultFields());
  ASSERT_EQ(Pests.FieldCount(), 4);
  // The lookup by "COMMON" finds the field named "common", so FieldByName ignores case here. Field
  // numbers start at 1.
  EXPECT_EQ(Pests.FieldByName("COMMON").FieldNo(), 1);
  EXPECT_EQ(Pests.FieldByName("notes").DataType(), TFieldType::ftMemo);
  EXPECT_EQ(Common(), "Spider");
  EXPECT_TRUE(Pests.Bof());
  // Closing discards the default fields, so FieldCount becomes 0 and a closed data set reports
  // itself as empty.
  Pests.Close();
  EXPECT_EQ(Pests.State(), TDataSetState::dsInactive);
  EXPECT_EQ(Pests.FieldCount(), 0);
  EXPECT_TRUE(Pests.IsEmpty());
}

// BeforeClose and AfterClose run for an explicit Close. The second Open leaves the data set active
// when it goes out of scope, and destruction adds no further close events, so the count stays at
// 2.
TEST_F(DataSetTest, DestroyingAnOpenDataSetFiresNoCloseEvents) {
  int closeEvents = 0;
  {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.BeforeClose = [&](TDataSet&) { ++closeEvents; };
    dataSet.AfterClose = [&](TDataSet&) { ++closeEvents; };
    dataSet.Open();
    dataSet.Close();
    EXPECT_EQ(closeEvents, 2);
    dataSet.Open();
  }
  EXPECT_EQ(closeEvents, 2);
}

// With no rows, the open data set is at Bof and Eof together. MoveBy reports 0 moved, fields read
// as null, and Delete is refused with the empty-dataset message.
TEST_F(DataSetTest, AnEmptyDataSetHasNoRecordToMoveToOrDelete) {
  Pests.Rows.clear();
  Pests.Open();
  EXPECT_TRUE(Pests.IsEmpty());
  EXPECT_TRUE(Pests.Bof());
  EXPECT_TRUE(Pests.Eof());
  EXPECT_EQ(Pests.MoveBy(1), 0);
  EXPECT_TRUE(Pests.FieldByName("common").IsNull());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Pests.Delete(); }),
            "pests: Cannot perform this operation on an empty dataset");
  // No record is current, so the bookmark is empty.
  EXPECT_TRUE(Pests.GetBookmark().empty());
  Pests.Edit();  // an empty data set edits by inserting
  EXPECT_EQ(Pests.State(), TDataSetState::dsInsert);
  Pests.FieldByName("common").SetAsString("Ant");
  Pests.Post();
  // Column reads the common values of the rows as strings. The posted insert is the only row.
  EXPECT_EQ(Column(Pests, "common"), std::vector<std::string>{"Ant"});
}

// Each case checks the exact exception message that a refused operation raises. Note that some
// messages carry no "pests: " prefix.
TEST_F(DataSetTest, RefusalsCarryThePlatformMessages) {
  // Prepare may be null, in which case the action runs on a data set that was never opened.
  struct Case {
    const char* What;
    std::function<void(TTestDataSet&)> Prepare;
    std::function<void(TTestDataSet&)> Action;
    std::string Message;
  };
  const auto open = [](TTestDataSet& d) { d.Open(); };
  // Post while closed reports the edit-mode message, not the closed-dataset one. "unknown field
  // while closed" fails for a real column because a closed data set has no default fields. The
  // read-only field message has no data set prefix. A two-byte bookmark is rejected as "Record not
  // found", since bookmarks here are four bytes long.
  const std::vector<Case> cases = {
      {"First while closed", nullptr, [](TTestDataSet& d) { d.First(); },
       "pests: Cannot perform this operation on a closed dataset"},
      {"Next while closed", nullptr, [](TTestDataSet& d) { d.Next(); },
       "pests: Cannot perform this operation on a closed dataset"},
      {"Append while closed", nullptr, [](TTestDataSet& d) { d.Append(); },
       "pests: Cannot perform this operation on a closed dataset"},
      {"Delete while closed", nullptr, [](TTestDataSet& d) { d.Delete(); },
       "pests: Cannot perform this operation on a closed dataset"},
      {"Refresh while closed", nullptr, [](TTestDataSet& d) { d.Refresh(); },
       "pests: Cannot perform this operation on a closed dataset"},
      {"Post while closed", nullptr, [](TTestDataSet& d) { d.Post(); }, "pests: Dataset not in edit or insert mode"},
      {"Post while browsing", open, [](TTestDataSet& d) { d.Post(); }, "pests: Dataset not in edit or insert mode"},
      {"field write while browsing", open, [](TTestDataSet& d) { d.FieldByName("count").SetAsInteger(9); },
       "pests: Dataset not in edit or insert mode"},
      {"memo write while browsing", open, [](TTestDataSet& d) { d.FieldByName("notes").SetAsString("x"); },
       "pests: Dataset not in edit or insert mode"},
      {"unknown field", open, [](TTestDataSet& d) { d.FieldByName("nope"); }, "pests: Field 'nope' not found"},
      {"unknown field while closed", nullptr, [](TTestDataSet& d) { d.FieldByName("common"); },
       "pests: Field 'common' not found"},
      {"Edit of a read-only data set", [](TTestDataSet& d) { d.ReadOnlySource = true; d.Open(); },
       [](TTestDataSet& d) { d.Edit(); }, "pests: Cannot modify a read-only dataset"},
      {"Append to a read-only data set", [](TTestDataSet& d) { d.ReadOnlySource = true; d.Open(); },
       [](TTestDataSet& d) { d.Append(); }, "pests: Cannot modify a read-only dataset"},
      {"read-only field", [](TTestDataSet& d) { d.Open(); d.FieldByName("count").SetReadOnly(true); d.Edit(); },
       [](TTestDataSet& d) { d.FieldByName("count").SetAsInteger(1); }, "Field 'count' cannot be modified"},
      {"adding a field while open", open,
       [](TTestDataSet& d) { d.Fields().Add(std::make_unique<TStringField>()); },
       "pests: Cannot perform this operation on an open dataset"},
      {"bookmark of another size", open, [](TTestDataSet& d) { d.GotoBookmark(TBookmark{1, 2}); },
       "pests: Record not found"},
  };
  // A new data set per case keeps the read-only flags, added fields and open state of one case
  // from reaching the next.
  for (const Case& c : cases) {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.Rows = Pests.Rows;
    if (c.Prepare) c.Prepare(dataSet);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { c.Action(dataSet); }), c.Message) << c.What;
  }
}

// Records which events fire, and in which order, for each operation. The handlers are attached
// only after Open and Prepare, so only the events of the action itself are logged.
TEST_F(DataSetTest, EventsFireInThePlatformOrder) {
  struct Case {
    const char* What;
    std::function<void(TDataSet&)> Prepare;
    std::function<void(TDataSet&)> Action;
    std::vector<std::string> Events;
  };
  const auto edit = [](TDataSet& d) { d.Edit(); };
  // Next at Eof logs BeforeScroll but no AfterScroll, because nothing moved. Next on an edited
  // record posts it first if a field changed, and cancels it otherwise. Delete during an insert
  // cancels the insert without any delete events. Insert and Append fire OnNewRecord between
  // BeforeScroll and AfterInsert.
  const std::vector<Case> cases = {
      {"Open", [](TDataSet& d) { d.Close(); }, [](TDataSet& d) { d.Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"Close", nullptr, [](TDataSet& d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
      {"Next", nullptr, [](TDataSet& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"Next at Eof", [](TDataSet& d) { d.Last(); }, [](TDataSet& d) { d.Next(); }, {"BeforeScroll"}},
      {"Edit", nullptr, edit, {"BeforeEdit", "AfterEdit"}},
      {"Post", [](TDataSet& d) { d.Edit(); d.FieldByName("count").SetAsInteger(8); },
       [](TDataSet& d) { d.Post(); }, {"BeforePost", "AfterPost"}},
      {"Cancel", edit, [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}},
      {"Insert", nullptr, [](TDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"Append", nullptr, [](TDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"Delete", nullptr, [](TDataSet& d) { d.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"Refresh", nullptr, [](TDataSet& d) { d.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"Next posts a changed record", [](TDataSet& d) { d.Edit(); d.FieldByName("count").SetAsInteger(8); },
       [](TDataSet& d) { d.Next(); }, {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"Next cancels an unchanged record", edit, [](TDataSet& d) { d.Next(); },
       {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {"Delete while inserting cancels", [](TDataSet& d) { d.Insert(); }, [](TDataSet& d) { d.Delete(); },
       {"BeforeCancel", "AfterCancel"}},
  };
  for (const Case& c : cases) {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.Rows = Pests.Rows;
    dataSet.Open();
    if (c.Prepare) c.Prepare(dataSet);
    std::vector<std::string> log;
    // Builds a handler that appends its event name to log. The name is a string literal, so the
    // captured pointer stays valid while the handler lives.
    const auto hook = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    dataSet.BeforeOpen = hook("BeforeOpen");
    dataSet.AfterOpen = hook("AfterOpen");
    dataSet.BeforeClose = hook("BeforeClose");
    dataSet.AfterClose = hook("AfterClose");
    dataSet.BeforeInsert = hook("BeforeInsert");
    dataSet.AfterInsert = hook("AfterInsert");
    dataSet.BeforeEdit = hook("BeforeEdit");
    dataSet.AfterEdit = hook("AfterEdit");
    dataSet.BeforePost = hook("BeforePost");
    dataSet.AfterPost = hook("AfterPost");
    dataSet.BeforeCancel = hook("BeforeCancel");
    dataSet.AfterCancel = hook("AfterCancel");
    dataSet.BeforeDelete = hook("BeforeDelete");
    dataSet.AfterDelete = hook("AfterDelete");
    dataSet.BeforeScroll = hook("BeforeScroll");
    dataSet.AfterScroll = hook("AfterScroll");
    dataSet.BeforeRefresh = hook("BeforeRefresh");
    dataSet.AfterRefresh = hook("AfterRefresh");
    dataSet.OnNewRecord = hook("OnNewRecord");
    c.Action(dataSet);
    EXPECT_EQ(log, c.Events) << c.What;
  }
}

// Each case starts on Psocid, the second record, and checks the state, the current record and the
// whole common column after an edit, insert, append or delete.
TEST_F(DataSetTest, PostCancelAndDeleteLeaveTheExpectedRecordCurrent) {
  struct Case {
    const char* What;
    std::function<void(TDataSet&)> Action;  // starts on the second record, "Psocid"
    std::vector<std::string> Rows;
    const char* Current;
    TDataSetState State;
  };
  const auto setCommon = [](TDataSet& d, const char* name) { d.FieldByName("common").SetAsString(name); };
  // Insert places the new row before the current one, and Append places it at the end. Cancelling
  // an append leaves Beetle, the last record, current rather than going back to Psocid. Deleting
  // moves to the following record, or to the new last record when the last one is deleted. Delete
  // while editing drops the unposted change and removes the row.
  const std::vector<Case> cases = {
      {"edit and post", [&](TDataSet& d) { d.Edit(); setCommon(d, "Wasp"); d.Post(); },
       {"Spider", "Wasp", "psyllid", "Moth", "Beetle"}, "Wasp", TDataSetState::dsBrowse},
      {"edit and cancel", [&](TDataSet& d) { d.Edit(); setCommon(d, "Wasp"); d.Cancel(); },
       {"Spider", "Psocid", "psyllid", "Moth", "Beetle"}, "Psocid", TDataSetState::dsBrowse},
      {"insert and post", [&](TDataSet& d) { d.Insert(); setCommon(d, "Ant"); d.Post(); },
       {"Spider", "Ant", "Psocid", "psyllid", "Moth", "Beetle"}, "Ant", TDataSetState::dsBrowse},
      {"insert and cancel", [&](TDataSet& d) { d.Insert(); setCommon(d, "Ant"); d.Cancel(); },
       {"Spider", "Psocid", "psyllid", "Moth", "Beetle"}, "Psocid", TDataSetState::dsBrowse},
      {"append and post", [&](TDataSet& d) { d.Append(); setCommon(d, "Zebra"); d.Post(); },
       {"Spider", "Psocid", "psyllid", "Moth", "Beetle", "Zebra"}, "Zebra", TDataSetState::dsBrowse},
      {"append and cancel", [&](TDataSet& d) { d.Append(); setCommon(d, "Zebra"); d.Cancel(); },
       {"Spider", "Psocid", "psyllid", "Moth", "Beetle"}, "Beetle", TDataSetState::dsBrowse},
      {"delete", [](TDataSet& d) { d.Delete(); }, {"Spider", "psyllid", "Moth", "Beetle"}, "psyllid",
       TDataSetState::dsBrowse},
      {"delete the last", [](TDataSet& d) { d.Last(); d.Delete(); }, {"Spider", "Psocid", "psyllid", "Moth"}, "Moth",
       TDataSetState::dsBrowse},
      {"delete while editing", [&](TDataSet& d) { d.Edit(); setCommon(d, "Wasp"); d.Delete(); },
       {"Spider", "psyllid", "Moth", "Beetle"}, "psyllid", TDataSetState::dsBrowse},
      {"post fails on a required field", [&](TDataSet& d) {
         // With common required, the appended record has no common value, so Post fails. The data
         // set stays in dsInsert with common reading as an empty string.
         d.FieldByName("common").SetRequired(true);
         d.Append();
         EXPECT_EQ(MessageOf<EDatabaseError>([&] { d.Post(); }), "Field 'common' must have a value");
       },
       {"Spider", "Psocid", "psyllid", "Moth", "Beetle"}, "", TDataSetState::dsInsert},
  };
  for (const Case& c : cases) {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.Rows = Pests.Rows;
    dataSet.Open();
    dataSet.Next();
    c.Action(dataSet);
    EXPECT_EQ(dataSet.State(), c.State) << c.What;
    EXPECT_EQ(dataSet.FieldByName("common").AsString(), c.Current) << c.What;
    // Cancels the insert that the failing case left pending before the stored rows are compared.
    if (dataSet.State() != TDataSetState::dsBrowse) dataSet.Cancel();
    EXPECT_EQ(Column(dataSet, "common"), c.Rows) << c.What;
  }
}

// A value set by OnNewRecord fills the new record without marking it modified. Leaving an
// unmodified new record discards it, and leaving a record the user changed posts it.
TEST_F(DataSetTest, NewRecordsTakeTheirDefaultsUnmodified) {
  Pests.OnNewRecord = [](TDataSet& d) { d.FieldByName("count").SetAsInteger(7); };
  Pests.Open();
  Pests.Append();
  EXPECT_EQ(Pests.FieldByName("count").AsInteger(), 7);
  EXPECT_TRUE(Pests.FieldByName("common").IsNull());
  EXPECT_FALSE(Pests.Modified());
  Pests.First();  // nothing typed: the new record is dropped
  EXPECT_EQ(Pests.RecordCount(), 5);
  Pests.Append();
  Pests.FieldByName("common").SetAsString("Ant");
  EXPECT_TRUE(Pests.Modified());
  Pests.First();  // typed: posted
  EXPECT_EQ(Pests.RecordCount(), 6);
  // The posted append is stored as the last backing row. Its first column holds the typed name.
  EXPECT_EQ(Pests.Rows.back().Values[0]->c_str(), std::string("Ant"));
}

// Post runs the store step under BeforeStore, and OnPostError chooses what happens when it throws.
// daRetry stores again, daFail re-raises the store error, and daAbort ends with "Operation
// aborted".
TEST_F(DataSetTest, ErrorHandlersRetryAbortOrFail) {
  struct Case {
    TDataAction Action;
    // With daRetry and 2 failures, the handler runs twice and the third store succeeds, so count
    // reads 9. With daFail or daAbort, one failure ends Post. Cancel then restores Psocid's
    // original count of 1.
    int Failures;  // times the store fails before it works
    std::string Raised;  // message expected from Post, empty = none
    int Stored;
  };
  const std::vector<Case> cases = {
      {TDataAction::daRetry, 2, "", 9},
      {TDataAction::daFail, 1, "store failed", 1},
      {TDataAction::daAbort, 1, "Operation aborted", 1},
  };
  for (const Case& c : cases) {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.Rows = Pests.Rows;
    dataSet.Open();
    dataSet.Next();
    int failures = c.Failures;
    // Post-decrement: starting from 2, the first two calls see 2 and 1 and throw. The third sees 0
    // and lets the store proceed.
    dataSet.BeforeStore = [&failures] {
      if (failures-- > 0) throw EDatabaseError("store failed");
    };
    int calls = 0;
    dataSet.OnPostError = [&](TDataSet&, Exception& error, TDataAction& action) {
      EXPECT_EQ(error.Message(), "store failed");
      // The handler is offered daFail as the default action each time, and the test overrides it
      // with the case's action.
      EXPECT_EQ(action, TDataAction::daFail);
      ++calls;
      action = c.Action;
    };
    dataSet.Edit();
    dataSet.FieldByName("count").SetAsInteger(9);
    if (c.Raised.empty()) {
      dataSet.Post();
      EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    } else {
      EXPECT_EQ(MessageOf<Exception>([&] { dataSet.Post(); }), c.Raised);
      // After a failed Post the record is still in edit mode, so the pending change can be
      // cancelled.
      EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);  // still cancellable
      dataSet.Cancel();
    }
    EXPECT_EQ(calls, c.Failures);
    EXPECT_EQ(dataSet.FieldByName("count").AsInteger(), c.Stored);
  }
}

// MoveBy(2) from Spider lands on psyllid. Its bookmark is four bytes long and orders after
// Spider's.
TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndCompareInOrder) {
  Pests.Open();
  Pests.MoveBy(2);
  const TBookmark third = Pests.GetBookmark();
  ASSERT_EQ(third.size(), 4u);
  Pests.First();
  const TBookmark first = Pests.GetBookmark();
  Pests.GotoBookmark(third);
  EXPECT_EQ(Common(), "psyllid");
  EXPECT_LT(Pests.CompareBookmarks(first, third), 0);
  EXPECT_GT(Pests.CompareBookmarks(third, first), 0);
  // A bookmark taken again on the same record compares equal to the one saved earlier.
  EXPECT_EQ(Pests.CompareBookmarks(third, Pests.GetBookmark()), 0);
  EXPECT_TRUE(Pests.BookmarkValid(third));
  // Deleting psyllid makes Moth current and makes the saved bookmark invalid. Going to it then
  // fails.
  Pests.Delete();
  EXPECT_FALSE(Pests.BookmarkValid(third));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Pests.GotoBookmark(third); }), "pests: Record not found");
  EXPECT_EQ(Common(), "Moth");  // a failed move keeps the current record
  Pests.Next();
  EXPECT_EQ(Common(), "Beetle");
  Pests.Insert();
  // A new, unposted record has no bookmark.
  EXPECT_TRUE(Pests.GetBookmark().empty());
}

// RecNo counts from 1 and SetRecNo moves there directly, so 4 is Moth. An appended record not yet
// posted reports -1.
TEST_F(DataSetTest, RecNoFollowsTheCurrentRecordAndPositionsDirectly) {
  Pests.Open();
  EXPECT_EQ(Pests.RecNo(), 1);
  Pests.SetRecNo(4);
  EXPECT_EQ(Common(), "Moth");
  EXPECT_EQ(Pests.RecNo(), 4);
  Pests.Last();
  EXPECT_EQ(Pests.RecNo(), 5);
  Pests.Append();
  EXPECT_EQ(Pests.RecNo(), -1);
}

// Each case reopens the data set and starts on Beetle, so a failed Locate must leave Beetle
// current. Several key fields are separated by semicolons, with the values in the same order.
TEST_F(DataSetTest, LocateMatchesWholeOrPartialKeysWithOrWithoutCase) {
  using O = TLocateOption;
  struct Case {
    const char* Fields;
    std::vector<Variant> Values;
    TLocateOptions Options;
    const char* Found;  // nullptr = not found
  };
  // A case-insensitive partial "ps" matches Psocid first, while a case-sensitive one skips to
  // psyllid. Without loPartialKey, "ps" matches nothing. "Psocidae" is longer than "Psocid", so it
  // is not a prefix match. The string "5" and the double 4 match the integer counts. A null key
  // finds Moth's empty date.
  const std::vector<Case> cases = {
      {"common", {Variant::FromString("ps")}, {O::loPartialKey, O::loCaseInsensitive}, "Psocid"},
      {"common", {Variant::FromString("ps")}, {O::loPartialKey}, "psyllid"},
      {"common", {Variant::FromString("PSY")}, {O::loPartialKey, O::loCaseInsensitive}, "psyllid"},
      {"common", {Variant::FromString("ps")}, {}, nullptr},
      {"common", {Variant::FromString("psocid")}, {}, nullptr},
      {"common", {Variant::FromString("psocid")}, {O::loCaseInsensitive}, "Psocid"},
      {"common", {Variant::FromString("Psocid")}, {}, "Psocid"},
      {"common", {Variant::FromString("Psocidae")}, {O::loPartialKey}, nullptr},
      {"common;count", {Variant::FromString("Moth"), Variant::FromInteger(3)}, {}, "Moth"},
      {"common;count", {Variant::FromString("Moth"), Variant::FromInteger(4)}, {}, nullptr},
      {"count", {Variant::FromString("5")}, {}, "psyllid"},
      {"count", {Variant::FromDouble(4)}, {}, "Beetle"},
      {"inspected", {Variant::FromString("4/4/2002")}, {}, "Psocid"},
      {"inspected", {Variant::FromDate(EncodeDate(2002, 5, 1))}, {}, "Beetle"},
      {"inspected", {Variant::Null()}, {}, "Moth"},
  };
  for (const Case& c : cases) {
    Pests.Close();
    Pests.Open();
    Pests.Last();
    const bool found = Pests.Locate(c.Fields, c.Values, c.Options);
    // The failure label shows the fields searched and the first key value as text.
    EXPECT_EQ(found, c.Found != nullptr) << c.Fields << " " << c.Values[0].AsString();
    EXPECT_EQ(Common(), c.Found != nullptr ? c.Found : "Beetle") << c.Fields << " " << c.Values[0].AsString();
  }
}

// A failed Locate fires only BeforeScroll. A successful one fires BeforeScroll and AfterScroll.
// Lookup returns values without moving or firing events.
TEST_F(DataSetTest, LocateFiresTheScrollEventsAndLookupDoesNotMove) {
  Pests.Open();
  std::vector<std::string> log;
  Pests.BeforeScroll = [&](TDataSet&) { log.push_back("BeforeScroll"); };
  Pests.AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
  EXPECT_FALSE(Pests.Locate("common", {Variant::FromString("Wasp")}, {}));
  EXPECT_EQ(log, std::vector<std::string>{"BeforeScroll"});
  EXPECT_TRUE(Pests.Locate("common", {Variant::FromString("Moth")}, {}));
  // The first BeforeScroll belongs to the failed search. The second pair comes from the move to
  // Moth.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "BeforeScroll", "AfterScroll"}));
  log.clear();
  // Lookup returns one Variant for each semicolon-separated result field, in order.
  const std::vector<Variant> values = Pests.Lookup("common", {Variant::FromString("Spider")}, "count;inspected");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsInt64(), 2);
  // The date comes back as the double that EncodeDate produces.
  EXPECT_EQ(values[1].AsDouble(), EncodeDate(2002, 4, 1));
  EXPECT_EQ(Common(), "Moth");
  EXPECT_TRUE(log.empty());
  // When nothing matches, Lookup still returns one value per result field, each one null.
  const std::vector<Variant> missing = Pests.Lookup("common", {Variant::FromString("Wasp")}, "count");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].IsNull());
  Pests.Next();  // the cursor went back to the current record for the next move
  EXPECT_EQ(Common(), "Beetle");
  // An unknown key field is refused with the same message that FieldByName gives.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Pests.Lookup("nope", {Variant::FromString("x")}, "count"); }),
            "pests: Field 'nope' not found");
}

// FindFirst, FindNext, FindPrior and FindLast apply OnFilterRecord even though Filtered stays off.
// With count >= 3, only psyllid (5), Moth (3) and Beetle (4) qualify.
TEST_F(DataSetTest, FindSearchesUseTheFilterWhileNotFiltered) {
  Pests.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("count").AsInteger() >= 3; };
  Pests.Open();
  struct Step {
    std::function<bool(TDataSet&)> Find;
    bool Found;
    const char* Current;
  };
  // FindNext from Beetle finds nothing and stays there, and Found() reports the same false. The
  // last step starts on Spider, which the filter rejects, and FindPrior fails without moving.
  const std::vector<Step> steps = {
      {[](TDataSet& d) { return d.FindFirst(); }, true, "psyllid"},
      {[](TDataSet& d) { return d.FindNext(); }, true, "Moth"},
      {[](TDataSet& d) { return d.FindNext(); }, true, "Beetle"},
      {[](TDataSet& d) { return d.FindNext(); }, false, "Beetle"},
      {[](TDataSet& d) { return d.FindPrior(); }, true, "Moth"},
      {[](TDataSet& d) { return d.FindLast(); }, true, "Beetle"},
      {[](TDataSet& d) { d.First(); return d.FindPrior(); }, false, "Spider"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].Find(Pests), steps[i].Found) << i;
    EXPECT_EQ(Pests.Found(), steps[i].Found) << i;
    EXPECT_EQ(Common(), steps[i].Current) << i;
  }
  // The find calls neither switch filtering on nor hide any rows.
  EXPECT_FALSE(Pests.Filtered());
  EXPECT_EQ(Column(Pests, "common").size(), 5u);
}

// Turning on Filtered runs OnFilterRecord in dsFilter state and moves to the first accepted
// record. Only Psocid and Moth contain an 'o'.
TEST_F(DataSetTest, FilteringRunsOnFilterRecordAndMovesToTheFirstRecord) {
  Pests.Open();
  Pests.Next();  // Psocid, which the filter drops
  Pests.OnFilterRecord = [](TDataSet& d, bool& accept) {
    EXPECT_EQ(d.State(), TDataSetState::dsFilter);
    accept = d.FieldByName("common").AsString().find('o') != std::string::npos;
  };
  Pests.SetFiltered(true);
  EXPECT_EQ(Common(), "Psocid");  // first accepted record
  // The new filter rejects Psocid (count 1), but filtering is already on, so nothing moves until
  // First. First then lands on psyllid, the first record with count > 2.
  Pests.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("count").AsInteger() > 2; };
  Pests.SetFiltered(true);  // no toggle: the data set stays where it is
  EXPECT_EQ(Common(), "Psocid");
  Pests.First();
  EXPECT_EQ(Common(), "psyllid");
  EXPECT_EQ(Column(Pests, "common"), (std::vector<std::string>{"psyllid", "Moth", "Beetle"}));
  Pests.SetFiltered(false);
  EXPECT_EQ(Column(Pests, "common").size(), 5u);
  // Turning filtering off shows all five rows again, and the data set stays in browse state.
  EXPECT_EQ(Pests.State(), TDataSetState::dsBrowse);
  Pests.Last();
  Pests.SetFiltered(false);  // no toggle either way
  EXPECT_TRUE(Pests.Eof());
  EXPECT_EQ(Common(), "Beetle");
}

// Refresh re-reads the current record from the backing rows. If that record is gone, it moves to
// the first record.
TEST_F(DataSetTest, RefreshRereadsTheCurrentRecordOrGoesToTheFirst) {
  Pests.Open();
  Pests.MoveBy(2);
  // Row index 2 is psyllid, the current record after MoveBy(2). The field keeps showing the old
  // count of 5 until Refresh.
  Pests.Rows[2].Values[1] = Int(50);  // changed behind the data set's back
  EXPECT_EQ(Pests.FieldByName("count").AsInteger(), 5);
  Pests.Refresh();
  EXPECT_EQ(Pests.FieldByName("count").AsInteger(), 50);
  EXPECT_EQ(Common(), "psyllid");
  // Removing the current row means Refresh cannot find it again, so the cursor goes to Spider at
  // Bof.
  Pests.Rows.erase(Pests.Rows.begin() + 2);
  Pests.Refresh();
  EXPECT_EQ(Common(), "Spider");
  EXPECT_TRUE(Pests.Bof());
}

// Declares persistent fields for common and count plus a calculated "twice". OnCalcFields runs in
// dsCalcFields state and doubles count when count is not null.
TEST_F(DataSetTest, CalculatedFieldsFollowEachRecordAndEachChange) {
  Pests.Fields().Add(std::make_unique<TStringField>()).SetFieldName("common");
  Pests.Fields().Add(std::make_unique<TIntegerField>()).SetFieldName("count");
  auto& twice = Pests.Fields().Add(std::make_unique<TIntegerField>());
  twice.SetFieldName("twice");
  twice.SetFieldKind(TFieldKind::fkCalculated);
  int calculations = 0;
  Pests.OnCalcFields = [&](TDataSet& d) {
    EXPECT_EQ(d.State(), TDataSetState::dsCalcFields);
    ++calculations;
    if (!d.FieldByName("count").IsNull()) d.FieldByName("twice").SetAsInteger(d.FieldByName("count").AsInteger() * 2);
  };
  Pests.Open();
  // Counts 2,1,5,3,4 give the doubled column 4,2,10,6,8.
  EXPECT_EQ(Column(Pests, "twice"), (std::vector<std::string>{"4", "2", "10", "6", "8"}));
  Pests.First();
  Pests.Edit();
  // With automatic calculation on, changing count recalculates at once: 21 gives 42. Cancel
  // recalculates from the restored 2, giving 4.
  Pests.FieldByName("count").SetAsInteger(21);
  EXPECT_EQ(twice.AsInteger(), 42);
  Pests.Cancel();
  EXPECT_EQ(twice.AsInteger(), 4);
  Pests.Append();
  // A new record's count is null, so the handler leaves twice null.
  EXPECT_TRUE(twice.IsNull());
  Pests.Cancel();
  // With automatic calculation off, a field change triggers no calculation, and twice keeps 4 from
  // the original count of 2.
  Pests.SetAutoCalcFields(false);
  Pests.First();
  Pests.Edit();
  const int before = calculations;
  Pests.FieldByName("count").SetAsInteger(30);
  EXPECT_EQ(calculations, before);
  EXPECT_EQ(twice.AsInteger(), 4);
  Pests.Cancel();
  // Outside a calculation and outside edit or insert mode, writing a calculated field is refused.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { twice.SetAsInteger(1); }), "pests: Dataset not in edit or insert mode");
}

// Persistent fields declared before Open replace the default fields and keep their own size and
// display settings after Close.
TEST_F(DataSetTest, PersistentFieldsKeepTheirOwnSizeAndSettings) {
  auto& common = Pests.Fields().Add(std::make_unique<TStringField>());
  common.SetFieldName("common");
  common.SetSize(4);
  common.SetDisplayLabel("COMMON");
  common.SetDisplayWidth(15);
  Pests.Fields().Add(std::make_unique<TIntegerField>()).SetFieldName("count");
  Pests.Open();
  EXPECT_FALSE(Pests.DefaultFields());
  EXPECT_EQ(Pests.FieldCount(), 2);
  // Size 4 cuts the displayed names to four characters.
  EXPECT_EQ(Column(Pests, "common"), (std::vector<std::string>{"Spid", "Psoc", "psyl", "Moth", "Beet"}));
  Pests.First();
  Pests.Edit();
  common.SetAsString("Caterpillar");
  Pests.Post();
  // Size 4 also applies on write, so "Caterpillar" is stored as "Cate" in the backing row.
  EXPECT_STREQ(Pests.Rows[0].Values[0]->c_str(), "Cate");
  Pests.Close();
  ASSERT_EQ(Pests.FieldCount(), 2);
  // After Close the same field object is still in the list, unbound, with field number 0. Its
  // label and width survive.
  EXPECT_EQ(&Pests.FieldByName("common"), &common);
  EXPECT_EQ(common.FieldNo(), 0);
  EXPECT_EQ(common.DisplayLabel(), "COMMON");
  EXPECT_EQ(common.DisplayWidth(), 15);
  // A field with no display label set shows its field name.
  EXPECT_EQ(Pests.FieldByName("count").DisplayLabel(), "count");
}

// Open binds each persistent field to a column with the same name. A missing column or an
// incompatible type fails Open, leaves the data set inactive and keeps the declared field.
TEST_F(DataSetTest, BindingRefusesMissingColumnsAndOtherKinds) {
  struct Case {
    std::function<std::unique_ptr<TField>()> Make;
    const char* Name;
    std::string Message;
  };
  // Mismatch messages name the field's expected type first and the column's actual type second.
  const std::vector<Case> cases = {
      {[] { return std::make_unique<TStringField>(); }, "species", "pests: Field 'species' not found"},
      {[] { return std::make_unique<TFloatField>(); }, "common",
       "pests: Type mismatch for field 'common', expecting: Float actual: String"},
      {[] { return std::make_unique<TBooleanField>(); }, "count",
       "pests: Type mismatch for field 'count', expecting: Boolean actual: Integer"},
  };
  for (const Case& c : cases) {
    TTestDataSet dataSet("pests");
    dataSet.Columns = Pests.Columns;
    dataSet.Fields().Add(c.Make()).SetFieldName(c.Name);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { dataSet.Open(); }), c.Message);
    EXPECT_FALSE(dataSet.Active());
    EXPECT_EQ(dataSet.FieldCount(), 1);
  }
  // kinds of one class bind to each other: currency to float, auto-increment to integer
  TTestDataSet dataSet("pests");
  // A currency field binds to a float column and an auto-increment field to an integer column, so
  // Open succeeds.
  dataSet.Columns = {{"amount", TFieldType::ftFloat}, {"id", TFieldType::ftInteger}};
  dataSet.Fields().Add(std::make_unique<TCurrencyField>()).SetFieldName("amount");
  dataSet.Fields().Add(std::make_unique<TAutoIncField>()).SetFieldName("id");
  dataSet.Open();
  EXPECT_TRUE(dataSet.Active());
}

// SetKey edits a separate key buffer on the key field, starting null. Post keeps the key and
// Cancel restores the previous one, and neither moves the cursor. GotoKey then searches for the
// kept key.
TEST_F(DataSetTest, SetKeyEditsTheKeyBufferOnly) {
  Pests.KeyField = "common";
  Pests.Open();
  Pests.SetKey();
  EXPECT_EQ(Pests.State(), TDataSetState::dsSetKey);
  EXPECT_TRUE(Pests.FieldByName("common").IsNull());
  Pests.FieldByName("common").SetAsString("Moth");
  // The cursor is still on Spider after Post, and the key stays "Moth" for the next SetKey.
  Pests.Post();  // keeps the key
  EXPECT_EQ(Pests.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Common(), "Spider");
  Pests.SetKey();
  EXPECT_EQ(Common(), "Moth");
  Pests.FieldByName("common").SetAsString("Beetle");
  Pests.Cancel();  // restores the key
  EXPECT_TRUE(Pests.GotoKey());
  // GotoKey finds Moth, and the first backing row is still Spider, so key edits never wrote to a
  // record.
  EXPECT_EQ(Common(), "Moth");
  EXPECT_EQ(Pests.Rows[0].Values[0]->c_str(), std::string("Spider"));
}

// ReadRecords calls back once for each existing record in the window that starts at Offset and
// holds Count records, counted from the current one. It passes each record's distance and returns
// how many it visited, without moving the current record or firing scroll events.
TEST_F(DataSetTest, ReadRecordsShowsNeighboursWithoutMoving) {
  Pests.Open();
  Pests.MoveBy(2);  // psyllid
  struct Case {
    int32_t Offset;
    int32_t Count;
    std::vector<std::pair<int32_t, std::string>> Rows;
  };
  // From psyllid, (-5,4) covers distances -5 to -2, and only -2 (Spider) exists. (1,5) is clipped
  // after Beetle at +2. A zero count visits nothing.
  const std::vector<Case> cases = {
      {-1, 3, {{-1, "Psocid"}, {0, "psyllid"}, {1, "Moth"}}},
      {-5, 4, {{-2, "Spider"}}},
      {1, 5, {{1, "Moth"}, {2, "Beetle"}}},
      {2, 1, {{2, "Beetle"}}},
      {-2, 5, {{-2, "Spider"}, {-1, "Psocid"}, {0, "psyllid"}, {1, "Moth"}, {2, "Beetle"}}},
      {0, 0, {}},
  };
  int scrolls = 0;
  Pests.AfterScroll = [&](TDataSet&) { ++scrolls; };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, std::string>> rows;
    const int32_t visited = Pests.ReadRecords(c.Offset, c.Count, [&](int32_t distance) { rows.emplace_back(distance, Common()); });
    EXPECT_EQ(rows, c.Rows) << c.Offset << "," << c.Count;
    EXPECT_EQ(visited, static_cast<int32_t>(c.Rows.size()));
    EXPECT_EQ(Common(), "psyllid");
  }
  EXPECT_EQ(scrolls, 0);
  Pests.Next();  // the cursor is put back before the next move
  EXPECT_EQ(Common(), "Moth");

  // pending edits show in the current row; a new record shows between its neighbours
  const auto around = [&] {
    std::vector<std::string> rows;
    Pests.ReadRecords(-1, 3, [&](int32_t) { rows.push_back(Common()); });
    return rows;
  };
  Pests.Edit();
  Pests.FieldByName("common").SetAsString("Mothra");
  // The pending edit "Mothra" shows in place of Moth.
  EXPECT_EQ(around(), (std::vector<std::string>{"psyllid", "Mothra", "Beetle"}));
  Pests.Cancel();
  Pests.Insert();
  Pests.FieldByName("common").SetAsString("Ant");
  // The unposted insert shows before Moth, which becomes the following row.
  EXPECT_EQ(around(), (std::vector<std::string>{"psyllid", "Ant", "Moth"}));
  Pests.Cancel();
  Pests.Append();
  Pests.FieldByName("common").SetAsString("Zebra");
  // An append has nothing after it, so only Beetle and Zebra are visited.
  EXPECT_EQ(around(), (std::vector<std::string>{"Beetle", "Zebra"}));
  Pests.Post();
  EXPECT_EQ(Column(Pests, "common").back(), "Zebra");
}

// Over 100000 rows, GetRecordCalls counts fetches from the backing rows. A 25-row window should
// cost about one fetch per row, and a bookmark round trip about one per move.
TEST(DataSetLargeTest, AScreenOfRowsCostsAScreenOfFetches) {
  TTestDataSet big("big");
  big.Columns = {{"n", TFieldType::ftInteger}};
  for (int32_t i = 1; i <= 100000; ++i) big.AddRow({Int(i)});
  big.Open();
  big.SetRecNo(50000);
  EXPECT_EQ(big.FieldByName("n").AsInteger(), 50000);
  big.GetRecordCalls = 0;
  std::vector<int32_t> seen;
  // From 50000, offset -3 and count 25 cover 49997 to 50021. The limit of 26 fetches allows one
  // extra beyond the 25 rows.
  big.ReadRecords(-3, 25, [&](int32_t) { seen.push_back(big.FieldByName("n").AsInteger()); });
  ASSERT_EQ(seen.size(), 25u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 49997 + static_cast<int32_t>(i));
  EXPECT_LE(big.GetRecordCalls, 26);
  big.GetRecordCalls = 0;
  const TBookmark mark = big.GetBookmark();
  big.MoveBy(20);
  big.GotoBookmark(mark);
  EXPECT_EQ(big.FieldByName("n").AsInteger(), 50000);
  // MoveBy(20) plus the jump back allow at most 22 fetches, far below a rescan of the rows.
  EXPECT_LE(big.GetRecordCalls, 22);
}

}  // namespace
