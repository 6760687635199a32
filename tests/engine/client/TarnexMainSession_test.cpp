// Sessions, database components, automatic databases and the client unit's start-up.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TarnexTestSupport.h"
#include "engine/access/TarnexLocalEngine.h"
#include "engine/client/TarnexMain.h"
#include "engine/storage/TarnexBase.h"
#include "platform/db/DBCommon.h"
#include "platform/db/TestDataSet.h"

namespace {

// The EDatabaseError message `f` raises; empty when it raises none.
std::string DatabaseErrorOf(const std::function<void()>& f) {
  // Only EDatabaseError is caught, so any other exception type leaves this helper and reaches the
  // test as an unexpected throw rather than as a message.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  // An empty result cannot tell a call that raised nothing from one that raised an EDatabaseError
  // with an empty message.
  return "";
}

// Dereferences without a null check, so it is usable only while the client unit is started up; the
// shutdown test starts it again before it ends, so the tests after it still find the default
// session.
TTarnexSession& DefaultSession() { return *Sessions().DefaultSession(); }

TEST(TarnexClientStartup, MakesBothDatabasesAndTheDefaultSession) {
  ASSERT_TRUE(TarnexClientInitialized());
  for (const char* name : {"MEMORY", "TEMP"}) {
    TTarnexDatabaseData* database = DatabaseList().FindByName(name);
    ASSERT_NE(database, nullptr) << name;
    EXPECT_EQ(database->DatabaseName(), name);
  }
  TTarnexSession& session = DefaultSession();
  EXPECT_EQ(session.SessionName(), "Default");
  EXPECT_TRUE(session.IsDefault());
  EXPECT_TRUE(session.KeepConnections());
  // An empty name resolves to the default session, and the lookup ignores case, as "dEfAuLt"
  // shows.
  EXPECT_EQ(Sessions().FindSession(""), &session);
  EXPECT_EQ(Sessions().FindSession("dEfAuLt"), &session);
  // FindSession reports an unknown name with a null result, while GetSession raises engine error
  // 20002 for the same name.
  EXPECT_EQ(Sessions().FindSession("Other"), nullptr);
  ExpectEngineError([] { Sessions().GetSession("Other"); }, 20002, "Invalid session name 'Other'");
}

// Later tests rely on the default session and both engine databases, so this test must end with
// TarnexClientStartup having run again.
TEST(TarnexClientStartup, ShutdownFreesEverythingAndStartupRestoresIt) {
  TarnexClientShutdown();
  EXPECT_FALSE(TarnexClientInitialized());
  EXPECT_EQ(DatabaseList().FindByName("MEMORY"), nullptr);
  EXPECT_EQ(DatabaseList().FindByName("TEMP"), nullptr);
  // Once shut down, even the accessors and the construction of a bare session raise 20007 instead
  // of returning empty state.
  ExpectEngineError([] { Sessions(); }, 20007, "Database Engine is not initialized");
  ExpectEngineError([] { DataSetList(); }, 20007, "Database Engine is not initialized");
  ExpectEngineError([] { TTarnexSession session; }, 20007, "Database Engine is not initialized");
  TarnexClientStartup();
  ASSERT_TRUE(TarnexClientInitialized());
  EXPECT_NE(DatabaseList().FindByName("MEMORY"), nullptr);
  EXPECT_EQ(DefaultSession().SessionName(), "Default");
  // Startup begins with an empty data set list, so nothing registered before the shutdown survives
  // it.
  EXPECT_EQ(DataSetList().Count(), 0);
}

TEST(TarnexSession, RefusedNameChanges) {
  TTarnexSession second;
  second.SetSessionName("Second");
  EXPECT_EQ(Sessions().FindSession("SECOND"), &second);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string message;
  };
  const Case cases[] = {
      {"duplicate of the default", [&] { second.SetSessionName("default"); }, "Duplicate session name 'default'"},
      {"duplicate of another", [&] { TTarnexSession third; third.SetSessionName("second"); },
       "Duplicate session name 'second'"},
      {"active", [&] { second.SetActive(true); second.SetSessionName("Renamed"); },
       "Cannot perform this operation on an active session"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.change), c.message) << c.name;
  EXPECT_EQ(second.SessionName(), "Second");
  second.SetActive(false);
  second.SetSessionName("Renamed");
  EXPECT_EQ(Sessions().FindSession("renamed"), &second);
}

TEST(TarnexSession, AutoSessionNameTakesTheFirstFreeNumber) {
  TComponent form;
  TTarnexDatabase onForm(&form);
  auto first = std::make_unique<TTarnexSession>(&form);
  first->SetName("Session");
  first->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "Session_1");
  // A database owned by the same form follows the session's generated name and resolves to that
  // session.
  EXPECT_EQ(onForm.SessionName(), "Session_1");
  EXPECT_EQ(onForm.Session(), first.get());
  EXPECT_EQ(DatabaseErrorOf([&] { first->SetSessionName("x"); }),
            "Session: Cannot modify SessionName while AutoSessionName is enabled");
  TTarnexSession onSameForm(&form);
  // With `first` already on the form, a second session there may not switch to automatic naming.
  EXPECT_EQ(DatabaseErrorOf([&] { onSameForm.SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  TComponent otherForm;
  TTarnexSession elsewhere(&otherForm);
  elsewhere.SetName("Session");
  elsewhere.SetAutoSessionName(true);
  // The result is "Session_2" because `first` still holds "Session_1".
  EXPECT_EQ(elsewhere.SessionName(), "Session_2");
  first.reset();  // gives number 0 back
  TComponent thirdForm;
  TTarnexSession third(&thirdForm);
  third.SetName("S");
  third.SetAutoSessionName(true);
  // Once `first` is destroyed, the number it used is free again, so a session with another base
  // name gets "_1".
  EXPECT_EQ(third.SessionName(), "S_1");
}

TEST(TarnexSession, ActivationRunsStartupRefusesNoNameAndActivatesTheDefaultFirst) {
  DefaultSession().SetActive(false);
  TTarnexSession session;
  int startups = 0;
  session.OnStartup = [&](TTarnexSession& sender) {
    EXPECT_EQ(&sender, &session);
    ++startups;
  };
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetActive(true); }), "Session name missing");
  EXPECT_FALSE(session.Active());
  session.SetSessionName("Named");
  session.SetActive(true);
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(DefaultSession().Active());
  // Two calls, each from this session as sender, come from the refused and the accepted activation
  // together; a change in when the startup handler runs, relative to the missing-name check, shows
  // up here.
  EXPECT_EQ(startups, 2);
  session.SetActive(false);
  EXPECT_FALSE(session.Active());
}

TEST(TarnexSession, LockSwitchesTheCurrentSessionAndNests) {
  TTarnexSession session;
  session.SetSessionName("Locking");
  EXPECT_EQ(CurrentSession(), &DefaultSession());
  // Lock activates the session and makes it current. Locks nest by count, and the session stays
  // current until the count is back at zero.
  session.Lock();
  session.Lock();
  EXPECT_EQ(CurrentSession(), &session);
  EXPECT_TRUE(session.Active());
  EXPECT_EQ(session.LockCount(), 2);
  session.Unlock();
  EXPECT_EQ(CurrentSession(), &session);
  session.Unlock();
  EXPECT_EQ(session.LockCount(), 0);
  EXPECT_EQ(CurrentSession(), &DefaultSession());
  // A session destroyed while still locked must not stay current; the default takes its place
  // again.
  auto freedWhileLocked = std::make_unique<TTarnexSession>();
  freedWhileLocked->SetSessionName("Freed");
  freedWhileLocked->Lock();
  freedWhileLocked.reset();
  EXPECT_EQ(CurrentSession(), &DefaultSession());
}

// Automatic databases, as data sets open and close them.
TEST(TarnexSession, AutomaticMemoryDatabaseIsSharedAndKeptOrFreed) {
  // The same scenario runs with KeepConnections on and then off, and only the end state after the
  // last close differs.
  for (bool keep : {true, false}) {
    TTarnexSession session;
    session.SetSessionName(keep ? "Keeping" : "Dropping");
    session.SetKeepConnections(keep);
    // The automatic component is found again by a name that differs only in case, and each
    // OpenDatabase raises UseCount, here to 2.
    TTarnexDatabase& first = session.OpenDatabase("MEMORY");
    TTarnexDatabase& second = session.OpenDatabase("memory");
    ASSERT_EQ(&first, &second) << keep;
    EXPECT_TRUE(first.Temporary());
    EXPECT_TRUE(first.Connected());
    EXPECT_EQ(first.UseCount(), 2);
    EXPECT_EQ(first.KeepConnection(), keep);
    EXPECT_EQ(first.Session(), &session);
    ASSERT_NE(first.Handle(), nullptr);
    EXPECT_EQ(first.Handle()->Database, DatabaseList().FindByName("MEMORY"));
    // A MEMORY handle carries SessionID 0; the TEMP case in ConnectsToEitherEngineDatabase gets
    // -1.
    EXPECT_EQ(first.Handle()->SessionID, 0);
    // The first close only lowers UseCount from 2 to 1, and the component stays listed.
    session.CloseDatabase(first);
    EXPECT_EQ(session.FindDatabase("MEMORY"), &first);
    // At UseCount zero a keeping session leaves the component connected and listed; otherwise the
    // component is removed from the session.
    session.CloseDatabase(first);
    if (keep) {
      EXPECT_EQ(session.FindDatabase("MEMORY"), &first);
      EXPECT_TRUE(first.Connected());
      EXPECT_EQ(first.UseCount(), 0);
    } else {
      EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr);
      EXPECT_EQ(session.DatabaseCount(), 0);
    }
  }
}

TEST(TarnexSession, DeactivationFreesTemporaryAndDisconnectsOtherDatabases) {
  TTarnexSession session;
  session.SetSessionName("Closing");
  TTarnexDatabase own;
  own.SetSessionName("Closing");
  own.SetDatabaseName("TEMP");
  own.Open();
  session.OpenDatabase("MEMORY");
  EXPECT_EQ(session.DatabaseCount(), 2);
  // Deactivation disconnects the user-owned TEMP component but keeps it listed. It removes the
  // automatic MEMORY one, so the count drops from 2 to 1.
  session.SetActive(false);
  EXPECT_FALSE(own.Connected());
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_EQ(session.FindDatabase("TEMP"), &own);
  EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr);
}

TEST(TarnexSession, FailedAutomaticConnectionLeavesNoComponent) {
  TTarnexSession session;
  session.SetSessionName("Failing");
  // CodeOf only has to report a non-zero code; what matters is that the failed connection leaves
  // no component in the session.
  EXPECT_NE(CodeOf([&] { session.OpenDatabase("NOSUCHDB"); }), 0);
  EXPECT_EQ(session.FindDatabase("NOSUCHDB"), nullptr);
  EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST(TarnexDatabase, DisconnectionClosesAttachedDataSets) {
  TTarnexDatabase database;
  database.SetDatabaseName("MEMORY");
  database.Open();
  dbtest::TTestDataSet first("first"), second("second");
  for (dbtest::TTestDataSet* dataSet : {&first, &second}) {
    dataSet->Columns = {{"id", TFieldType::ftInteger}};
    dataSet->Open();
    database.AddDataSet(dataSet);
  }
  database.RemoveDataSet(&second);
  EXPECT_EQ(database.DataSetCount(), 1);
  database.Close();
  EXPECT_FALSE(first.Active());
  EXPECT_TRUE(second.Active());
}

TEST(TarnexSession, AutoSessionNameReachesTheDataSetsAndDatabasesOfItsForm) {
  TComponent form, otherForm;
  TTarnexSession inUseSession;
  inUseSession.SetSessionName("TS_IN_USE");
  TTarnexTable table(&form), query(&form), inUse(&form), elsewhere(&otherForm);
  TTarnexDatabase database(&form);
  inUse.SetSessionName("TS_IN_USE");
  inUse.SetTableName("TS_AUTO_IN_USE");
  inUse.FieldDefs().Add("id", TFieldType::ftInteger);
  inUse.Open();
  TTarnexSession session(&form);
  session.SetName("Session");
  // Turning on automatic naming renames the closed data sets and databases owned by `form`. The
  // open `inUse` keeps its session, and `elsewhere`, on another form, keeps an empty name.
  session.SetAutoSessionName(true);
  const std::string name = session.SessionName();
  // Only the prefix is checked, because the number depends on which automatic numbers other live
  // sessions hold.
  ASSERT_EQ(name.rfind("Session_", 0), 0u);
  EXPECT_EQ(table.SessionName(), name);
  EXPECT_EQ(query.SessionName(), name);
  EXPECT_EQ(database.SessionName(), name);
  EXPECT_EQ(inUse.SessionName(), "TS_IN_USE");  // open: stays with its session
  EXPECT_EQ(elsewhere.SessionName(), "");
  inUse.Close();
  // The data set now reaches its "MEMORY" database through the form's session.
  table.SetTableName("TS_AUTO");
  table.FieldDefs().Add("id", TFieldType::ftInteger);
  table.Open();
  ASSERT_NE(table.Database(), nullptr);
  EXPECT_EQ(table.Database()->Session(), &session);
  table.Close();
}

TEST(TarnexDatabase, RenamingRewritesTheDatabaseNameOfItsDataSets) {
  TTarnexSession other;
  other.SetSessionName("TS_OTHER");
  TTarnexDatabase database;
  database.SetDatabaseName("TS_OLD");
  // The component named "TS_OLD" connects to the engine's MEMORY database through its file name,
  // so it can be renamed freely.
  database.SetDatabaseFileName("MEMORY");
  TTarnexTable same, sameIgnoringCase, otherSession, otherName;
  same.SetDatabaseName("TS_OLD");
  sameIgnoringCase.SetDatabaseName("ts_old");
  otherSession.SetDatabaseName("TS_OLD");
  otherSession.SetSessionName("TS_OTHER");
  otherName.SetDatabaseName("TS_ELSE");
  // The rename rewrites data sets in the same session whose DatabaseName matches while ignoring
  // case. A data set in another session, or naming another database, keeps its name.
  database.SetDatabaseName("TS_NEW");
  EXPECT_EQ(same.DatabaseName(), "TS_NEW");
  EXPECT_EQ(sameIgnoringCase.DatabaseName(), "TS_NEW");
  EXPECT_EQ(otherSession.DatabaseName(), "TS_OLD");
  EXPECT_EQ(otherName.DatabaseName(), "TS_ELSE");
  // The renamed data set opens through the renamed component.
  same.SetTableName("TS_RENAMED_DB");
  same.FieldDefs().Add("id", TFieldType::ftInteger);
  same.CreateTable();
  same.Open();
  EXPECT_EQ(same.Database(), &database);
  same.Close();
  same.DeleteTable();
  database.Close();
}

TEST(TarnexDatabase, Defaults) {
  TTarnexDatabase database;
  EXPECT_TRUE(database.LocalDatabase());
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.DatabaseName().rfind("TarnexTableDB_", 0), 0u);
  EXPECT_FALSE(database.ReadOnly());
  EXPECT_FALSE(database.HandleShared());
  EXPECT_TRUE(database.KeepConnection());
  EXPECT_FALSE(database.Temporary());
  EXPECT_EQ(database.Session(), &DefaultSession());
  TTarnexDatabase other;
  EXPECT_NE(database.DatabaseName(), other.DatabaseName());
}

TEST(TarnexDatabase, ConnectsToEitherEngineDatabase) {
  struct Case {
    const char* name;
    int32_t sessionID;
  };
  // MEMORY connects with SessionID 0 and TEMP with -1. Each handle records the engine database
  // found by the same name.
  for (const Case& c : {Case{"MEMORY", 0}, Case{"TEMP", -1}}) {
    TTarnexDatabase database;
    database.SetDatabaseName(c.name);
    database.SetConnected(true);
    ASSERT_TRUE(database.Connected()) << c.name;
    EXPECT_FALSE(database.IsHandleShared());
    EXPECT_EQ(database.Handle()->Database, DatabaseList().FindByName(c.name));
    EXPECT_EQ(database.Handle()->SessionID, c.sessionID);
    EXPECT_EQ(database.Handle()->DatabaseName, c.name);
    database.SetConnected(false);
    EXPECT_FALSE(database.Connected());
    // Disconnecting clears the handle, so Handle() is only meaningful while connected.
    EXPECT_EQ(database.Handle(), nullptr);
  }
}

TEST(TarnexDatabase, RefusedConnectionsAndChanges) {
  TTarnexDatabase database;
  // The checks run in this order: a missing name, a non-local database, then an unknown session
  // name (engine error 20002). Each refusal leaves the component disconnected.
  database.SetDatabaseName("");
  EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }), "Database name missing");
  database.SetDatabaseName("MEMORY");
  database.SetLocalDatabase(false);
  EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }), "Database open error");
  database.SetLocalDatabase(true);
  database.SetSessionName("Nowhere");
  ExpectEngineError([&] { database.Open(); }, 20002, "Invalid session name 'Nowhere'");
  EXPECT_FALSE(database.Connected());
  database.SetSessionName("");
  database.Open();
  for (auto change : {std::function<void()>([&] { database.SetDatabaseName("TEMP"); }),
                      std::function<void()>([&] { database.SetSessionName("Default"); })})
    EXPECT_EQ(DatabaseErrorOf(change), "Cannot perform this operation on an open database");
  EXPECT_EQ(database.DatabaseName(), "MEMORY");
  EXPECT_TRUE(database.Connected());
}

TEST(TarnexDatabase, NamedForUnknownDatabaseFailsAndStaysDisconnected) {
  TTarnexDatabase database;
  database.SetDatabaseName("NOSUCHDB");
  EXPECT_NE(CodeOf([&] { database.Open(); }), 0);
  EXPECT_FALSE(database.Connected());
}

TEST(TarnexDatabase, SharedHandleIsBorrowedAndDroppedWithItsOwner) {
  TTarnexDatabase owner;
  owner.SetDatabaseName("MEMORY");
  owner.Open();
  TTarnexDatabase borrower;
  borrower.SetDatabaseName("memory");
  // A shared handle is borrowed from the open component of the same database name, matched here
  // despite the lower case. When the owner closes, the borrower is disconnected and its handle
  // cleared.
  borrower.SetHandleShared(true);
  borrower.Open();
  EXPECT_TRUE(borrower.IsHandleShared());
  EXPECT_EQ(borrower.Handle(), owner.Handle());
  owner.Close();
  EXPECT_FALSE(borrower.Connected());
  EXPECT_EQ(borrower.Handle(), nullptr);
  TTarnexDatabase unshared;
  unshared.SetDatabaseName("MEMORY");
  unshared.Open();
  // Without sharing, a component opens its own handle even while another component on MEMORY is
  // open.
  borrower.SetHandleShared(false);
  borrower.SetDatabaseName("MEMORY");
  borrower.Open();
  EXPECT_FALSE(borrower.IsHandleShared());
  EXPECT_NE(borrower.Handle(), unshared.Handle());
}

TEST(TarnexDatabase, TableExistsRestoresTheConnectionState) {
  // TableExists must leave the component disconnected if it was disconnected and connected if it
  // was connected.
  for (bool connected : {false, true}) {
    TTarnexDatabase database;
    database.SetDatabaseName("MEMORY");
    database.SetConnected(connected);
    EXPECT_FALSE(database.TableExists("NoSuchTable"));
    EXPECT_EQ(database.Connected(), connected);
  }
}

}  // namespace
