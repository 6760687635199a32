// The query component: a data set over the result of SQL text run by the engine's SQL processor.
// It adds to the data-set base the SQL text, its named parameters, preparation and execution,
// an optional master data source whose current record feeds unbound parameters, and the count of
// rows the last run affected. It sits above the SQL layer, so the other client components do
// not include this header.
//
// Lifecycle: unprepared -> prepared (a processor exists) -> open (over the result cursor of the
// text's last command) -> closed, which also unprepares: each Open runs the text again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/TarnexMain.h"
#include "platform/db/DBDefs.h"

class TTarnexLocalSQLProcessor;  // TarnexSQLProcessor.h
class TTarnexSQLProgress;        // TarnexSQLProgress.h
class TTarnexQuery;

// The link to the master data source: while the query is open, a change of the master's
// activation or data (not a mere scroll) closes and reopens it, unless the master is editing a
// search key.
class TTarnexQueryDataLink : public TDataLink {
public:
  explicit TTarnexQueryDataLink(TTarnexQuery& query) : Query_(query) {}

protected:
  void ActiveChanged() override;
  void DataSetScrolled(int32_t distance) override;  // nothing: scrolling changes no data
  void RecordChanged(TField* field) override;       // a whole-record change (field nil) reopens

private:
  TTarnexQuery& Query_;  // not owned: the query it belongs to
};

class TTarnexQuery : public TTarnexDataSet {
public:
  explicit TTarnexQuery(TComponent* owner = nullptr);
  ~TTarnexQuery() override;  // closes (unpreparing) before the data-set base goes

  // --- published properties, in order ---
  // Master data set whose current record supplies values for unbound parameters; a source
  // linked back to this query is refused with "Circular datalinks are not allowed".
  TDataSource* DataSource() const { return Link_.DataSource(); }
  void SetDataSource(TDataSource* value);
  // Re-derive Params from the text whenever it changes (default true).
  bool ParamCheck() const { return ParamCheck_; }
  void SetParamCheck(bool value) { ParamCheck_ = value; }
  // Ask the processor for an updatable result (default false).
  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool value);  // only while closed
  // The statement as lines. Every change closes and unprepares the query and, with ParamCheck,
  // rebuilds Params from the ":name" markers of the text, keeping the values of parameters
  // whose names stay. Assigning the lines it already has does nothing.
  const std::vector<std::string>& SQL() const { return SQL_; }
  void SetSQL(const std::vector<std::string>& lines);
  void SetSQLText(const std::string& text);  // split at line breaks
  void AddSQL(const std::string& line);      // one more line
  std::string SQLText() const;               // the lines joined by "\r\n"
  // Named parameters with data type and value (owned).
  TParams& Params() { return Params_; }
  TParam& ParamByName(const std::string& name) { return Params_.ParamByName(name); }

  // --- operations ---
  // Makes the processor for the text. 30141 "Cannot perform this operation on an open dataset"
  // while a result is held; 30142 "No SQL statement available" for a text under 2 characters.
  // Nothing when prepared already.
  void Prepare();
  // Drops a held result, records RowsAffected and frees the processor.
  void Unprepare();
  bool Prepared() const { return Processor_ != nullptr; }
  // Runs the text, dropping any result: the query must be closed (the platform's check).
  void ExecSQL();
  // Runs the text once: when its last command gives a result the query opens over it and the
  // answer is true; otherwise the query stays closed, RowsAffected holds the count, and the
  // answer is false. Errors leave the query closed and unprepared.
  bool OpenOrExecute();
  // The rows the last run affected: the processor's count while prepared, else the count
  // recorded when it was unprepared; -1 before any run.
  int64_t RowsAffected() const;
  // What the runs ask between rows whether to stop (not owned; must outlive the runs; nil:
  // never stopped): a run it stops fails with 30400 "Operation aborted".
  void SetProgress(TTarnexSQLProgress* progress);

  TDataSource* GetDataSource() override { return Link_.DataSource(); }

  // The master changed (called by the data link): an open query is closed and reopened.
  void MasterChanged();

protected:
  // Runs the text unless a result is held (20034 "No SQL statement available" for no lines),
  // then opens the data set over the result cursor (20001 "Error creating table handle" when
  // the last command gives none).
  void InternalOpen() override;
  // Closes the data set and unprepares.
  void InternalClose() override;
  // The cursor reads the result table: same table, session, visible columns (a name shown
  // twice becomes name_1, name_2, ...), index and filter.
  void InternalOpenCursor(TTarnexLocalCursor& cursor) override;

private:
  // Closes, unprepares and re-derives the parameters after a text change.
  void SQLChanged();
  // Params from the ":name" markers of the text, old values kept by name.
  void RebuildParams();
  // Unbound parameters take the master's same-named field values.
  void BindMasterParams();
  // Params into the processor's parameter list, by data type.
  void TransferParams();
  // Prepare, parameters, the processor's run; the result cursor (nil for none).
  TTarnexLocalCursor* RunText();

  TTarnexQueryDataLink Link_{*this};                     // owned: the master link
  bool ParamCheck_ = true;
  bool RequestLive_ = false;
  std::vector<std::string> SQL_;                         // the statement's lines
  TParams Params_{this};                                 // owned
  std::unique_ptr<TTarnexLocalSQLProcessor> Processor_;  // owned while prepared
  TTarnexLocalCursor* Result_ = nullptr;  // not owned (the processor's): the held result cursor
  TTarnexSQLProgress* Progress_ = nullptr;  // not owned; handed to each processor
  int64_t RowsAffected_ = -1;             // recorded at unprepare; -1 before any run
  bool UserReadOnly_ = false;             // ReadOnly as set before the open took the verdict
};
