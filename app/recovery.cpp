// Crash recovery of the working data: recording the tables' changes and replaying them.
#include "app/recovery.h"

#include "app/worktables.h"
#include "engine/client/TarnexMain.h"

#include "platform/rtl/DateUtils.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <exception>
#include <iterator>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The events a watch hooks.
TDataSetNotifyEvent TDataSet::*const HookedEvents[] = {&TDataSet::BeforeEdit, &TDataSet::BeforePost,
                                                       &TDataSet::AfterPost, &TDataSet::BeforeDelete,
                                                       &TDataSet::AfterDelete};

// Each work field is looked up by name, so the bound pointers follow the order of `fields`, which
// encode and store rely on; IsDate gets one flag per field, set when its kind is 'D'.
template <std::size_t N>
void BindFields(TTarnexTable& table, const std::array<TWorkField, N>& fields, std::vector<TField*>& bound,
                std::vector<bool>& isdate) {
  for (const TWorkField& f : fields) {
    bound.push_back(&table.FieldByName(f.Name));
    isdate.push_back(f.Kind == 'D');
  }
}

}  // namespace

// Watches_[0] is the pests table and Watches_[1] the pest list: plan, apply and TPlan::Tables use
// the same order. Hooks wait for watch().
TRecovery::TRecovery(const std::string& programdir, TTarnexTable& pests, TTarnexTable& pestlist)
    : Journal_(programdir), Dir_(programdir) {
  Stamp_ = TDataFilesStamp::Of(programdir);
  Watches_[0].Table = &pests;
  Watches_[0].Id = TRecoveryTable::Pests;
  BindFields(pests, pestsfields, Watches_[0].Fields, Watches_[0].IsDate);
  Watches_[1].Table = &pestlist;
  Watches_[1].Id = TRecoveryTable::PestList;
  BindFields(pestlist, pestlistfields, Watches_[1].Fields, Watches_[1].IsDate);
}

// unhook does nothing unless the tables were hooked, so destroying a recovery that never watched
// leaves the tables' events alone.
TRecovery::~TRecovery() {
  for (TWatch& w : Watches_) unhook(w);
}

// ---------------------------------------------------------------- recording

void TRecovery::encode(TWatch& w, std::string& out) {
  // out is rebuilt from scratch: one journal value per field, in bound order. Equal records
  // therefore encode to equal strings, which is how plantable finds a record again by its values.
  out.clear();
  for (std::size_t i = 0; i < w.Fields.size(); ++i) {
    TField& field = *w.Fields[i];
    if (w.IsDate[i]) {
      if (field.IsNull()) {
        TRecoveryJournal::putnull(out);
        continue;
      }
      // A date goes in as the 8 bytes of its double; store copies them back the same way, and fits
      // rejects a non-null date value of any other size.
      const double date = field.AsDateTime();
      char bytes[sizeof date];
      std::memcpy(bytes, &date, sizeof date);
      TRecoveryJournal::putvalue(out, std::string_view(bytes, sizeof bytes));
      continue;
    }
    // An empty text is a null text: both are recorded as null.
    field.AsStringInto(w.Text);
    if (w.Text.empty()) {
      TRecoveryJournal::putnull(out);
    } else {
      TRecoveryJournal::putvalue(out, w.Text);
    }
  }
}

// The Before events take the record images and arm Posting or Deleting; the After events append
// only what was armed, then disarm it. The lambdas hold `this` and `w` by reference, so they are
// valid only while this object lives, which is why the destructor takes them off.
void TRecovery::hook(TWatch& w) {
  TTarnexTable& t = *w.Table;
  t.BeforeEdit = [&w](TDataSet&) { encode(w, w.Old); };
  t.BeforePost = [&w](TDataSet& set) {
    encode(w, w.New);
    // For an insert, Old keeps whatever an earlier edit or delete left in it; replay reads only
    // New for Insert entries.
    w.Posting = set.State() == TDataSetState::dsInsert ? TRecoveryOp::Insert : TRecoveryOp::Edit;
  };
  t.AfterPost = [this, &w](TDataSet&) {
    if (!w.Posting) return;
    Journal_.append(*w.Posting, w.Id, w.Old, w.New);
    w.Posting.reset();
  };
  t.BeforeDelete = [&w](TDataSet& set) {
    // Deleting while editing removes the record as stored, which BeforeEdit took.
    if (set.State() != TDataSetState::dsEdit) encode(w, w.Old);
    w.Deleting = true;
  };
  t.AfterDelete = [this, &w](TDataSet&) {
    if (!w.Deleting) return;
    Journal_.append(TRecoveryOp::Delete, w.Id, w.Old, {});
    w.Deleting = false;
  };
}

// Each event in HookedEvents is set to null. Before watch() has hooked anything, the tables' own
// handlers are left untouched.
void TRecovery::unhook(TWatch& w) {
  if (!Watching_ || w.Table == nullptr) return;
  for (TDataSetNotifyEvent TDataSet::*event : HookedEvents) (w.Table->*event) = nullptr;
}

// The eco type list is taken even when recording does not start, so that flush compares later
// lists against it. A disabled journal, or a second call, hooks nothing.
void TRecovery::watch(const std::vector<std::string>& ecotypes) {
  EcoTypes_ = ecotypes;
  if (!Journal_.enabled() || Watching_) return;
  for (TWatch& w : Watches_) hook(w);
  Watching_ = true;
}

// A Clear entry is appended only while recording; on replay it marks every row that exists up to
// that point as dead.
void TRecovery::tablecleared(const TTarnexTable& table) {
  for (TWatch& w : Watches_)
    if (w.Table == &table && Watching_) Journal_.append(TRecoveryOp::Clear, w.Id, {}, {});
}

// The eco type list goes in before the time mark, so the mark follows every change it dates. When
// not watching, nothing is appended, but pending writes are still flushed.
bool TRecovery::flush(const std::vector<std::string>& ecotypes, std::string& error) {
  if (Watching_ && ecotypes != EcoTypes_) {
    Journal_.appendecotypes(ecotypes);
    EcoTypes_ = ecotypes;
  }
  // When the changes were made, for the question after a crash: by now.
  if (Watching_ && Journal_.unflushed()) Journal_.appendtime(Now());
  return Journal_.flush(error);
}

bool TRecovery::sync(std::string& error) { return Journal_.sync(error); }

// recording() is checked as well, so nothing goes in before watch() or after discard().
void TRecovery::filesaved(TRecoveryTable table, int64_t size, uint32_t crc) {
  if (!recording() || !Journal_.recorded()) return;
  Journal_.appendsaved(table, size, crc);
  std::string error;
  Journal_.sync(error);  // a failure shows at the next flush
}

std::string TRecovery::takeflushnotice() {
  const std::string name = Journal_.takesetasidename();
  if (name.empty()) return {};
  return "Recovery data of another run of the program was found and kept as \"" + name + "\".";
}

// The hooks come off before Watching_ drops, because unhook does nothing once it is false.
void TRecovery::discard() {
  for (TWatch& w : Watches_) unhook(w);
  Watching_ = false;
  Journal_.discard();
}

bool TRecovery::recording() const { return Watching_ && Journal_.enabled(); }

// ---------------------------------------------------------------- start

TRecoveryFound TRecovery::start(const std::vector<std::string>& ecotypes) {
  // Old copies are pruned first, so a copy older than recoverydeclineddays is never offered. A
  // busy directory returns before anything is planned or restarted.
  Message_.clear();
  prunediscarded();
  bool busy = false;
  Log_ = Journal_.open(busy);
  if (busy) {
    Message_ =
        "Another copy of the program is running in this directory. This copy shows the data read-only: "
        "nothing can be changed or saved in it, so that the other copy's work is neither overwritten nor "
        "left unrecoverable. To make changes, use the other copy, or close it and start the program again.";
    return TRecoveryFound::Busy;
  }
  // A readable journal must name each loaded data file and replay over the tables; otherwise it is
  // set aside. A readable journal with no changes, and any other state, falls through to a fresh
  // start over Stamp_.
  switch (Log_.State) {
    case TRecoveryLog::TState::Unreadable:
      return setaside(Log_.Reason);
    case TRecoveryLog::TState::Readable: {
      if (!firstunsaved(Log_, Stamp_, First_)) return setaside("the data files were changed after it was written");
      std::string reason;
      if (!plan(Log_, First_, ecotypes, false, reason)) return setaside(reason);
      // Summary_ was filled by plan; zero changes means every entry is already in the data files.
      if (Summary_.Changes == 0) break;
      return TRecoveryFound::Changes;
    }
    default:
      break;
  }
  Plan_.reset();
  Journal_.restart(Stamp_);
  Log_ = {};
  return TRecoveryFound::Nothing;
}

TRecoveryFound TRecovery::setaside(const std::string& why) {
  const std::string reason = why;  // may be Log_'s, which goes now
  // unsaved counts entries without replaying them, so it works for an unreadable log too; the
  // message then puts "at least" before the count.
  const TRecoverySummary lost = unsaved(Log_);
  const bool readable = Log_.State == TRecoveryLog::TState::Readable;
  const bool foreign = Log_.Foreign;
  Log_ = {};
  // Nothing of this program's that no data file holds: nothing to tell, nothing to keep.
  if (readable && lost.Changes == 0) {
    Journal_.restart(Stamp_);
    return TRecoveryFound::Nothing;
  }
  // If setting aside or restarting throws, the journal is disabled: nothing is recorded in this
  // run, and the message says so.
  try {
    const std::string name = Journal_.setaside();
    Journal_.restart(Stamp_);
    // Kept from now on for its days, however old its last change.
    ::utime((Dir_ + name).c_str(), nullptr);
    // Another program's file is kept as it is; it held nothing of this one.
    if (foreign) return TRecoveryFound::Nothing;
    Message_ = "The changes of the last run could not be brought back because " + reason + ": " +
               (readable ? "" : "at least ") + describerecovery(lost) + ".\rThey were kept as \"" + name + "\"";
    // Only a readable journal is offered later: discardedcopy passes over unreadable ones.
    Message_ += readable ? "; File > Recover discarded changes brings back those that still fit the data, for " +
                               std::to_string(recoverydeclineddays) + " days."
                         : ", which this program cannot read back.";
  } catch (const std::exception& failure) {
    Message_ = "The recovery data of an earlier run was not used because " + reason +
               ", and it could not be set aside (" + failure.what() +
               "). It was left in place; the changes made now cannot be recovered after a crash.";
    Journal_.disable();
  }
  return TRecoveryFound::SetAside;
}

// first[p] is one past the last Saved entry of data file p, or 0 when there is none. With Saved
// entries at indexes 3 and 7 for two files and none for the third, first holds 4, 8 and 0, and the
// scan starts at 0. Time marks count from there; other entries count only from their own file's
// first.
TRecoverySummary TRecovery::unsaved(const TRecoveryLog& log) {
  std::array<std::size_t, 3> first{};
  for (std::size_t i = 0; i < log.Entries.size(); ++i)
    if (log.Entries[i].Op == TRecoveryOp::Saved) first[TDataFilesStamp::Place(log.Entries[i].Table)] = i + 1;
  TRecoverySummary summary;
  for (std::size_t i = std::min({first[0], first[1], first[2]}); i < log.Entries.size(); ++i) {
    const TRecoveryEntry& e = log.Entries[i];
    if (e.Op == TRecoveryOp::Time) {
      if (summary.First == 0) summary.First = e.When;
      summary.Last = e.When;
      continue;
    }
    if (e.Op == TRecoveryOp::Saved) continue;
    const TRecoveryTable table = e.Op == TRecoveryOp::EcoTypes ? TRecoveryTable::EcoTypes : e.Table;
    if (i < first[TDataFilesStamp::Place(table)]) continue;
    ++summary.Changes;
    if (table == TRecoveryTable::EcoTypes) {
      ++summary.EcoTypes;
    } else if (table == TRecoveryTable::PestList) {
      ++summary.PestList;
    } else {
      // Pests is indexed 0 for insert and 1 for edit; any other op of the table, delete or clear,
      // counts as a deletion.
      ++summary.Pests[e.Op == TRecoveryOp::Insert ? 0 : e.Op == TRecoveryOp::Edit ? 1 : 2];
    }
  }
  return summary;
}

// The copy is written from Log_ and First_ before Log_ is emptied. The tables are not touched,
// since nothing was applied to them.
void TRecovery::decline() {
  keepdiscarded();
  Plan_.reset();
  Log_ = {};
  Journal_.restart(Stamp_);
}

// Each watch gets the plan at its own index. The journal resumes from Log_, so the recovered
// entries stay recorded for a later crash.
void TRecovery::recover(std::vector<std::string>& ecotypes) {
  if (!Plan_) return;
  for (std::size_t i = 0; i < Watches_.size(); ++i) apply(Watches_[i], Plan_->Tables[i]);
  if (Plan_->EcoTypes) ecotypes = *Plan_->EcoTypes;
  Journal_.resume(Log_);
  Plan_.reset();
  Log_ = {};
}

// ---------------------------------------------------------------- replay

bool TRecovery::firstunsaved(const TRecoveryLog& log, const TDataFilesStamp& loaded,
                             std::array<std::size_t, 3>& first) {
  // A save records the new file before it takes the old one's place: a crash in between
  // leaves the old file, which an earlier entry (or the header) names. The latest match is the
  // file as it is; an earlier one with the same bytes holds the same records.
  std::array<bool, 3> known{};
  // A file matching the header's stamp is known with first 0, so every entry of its table counts
  // as unsaved unless a later Saved entry matches.
  for (std::size_t place = 0; place < first.size(); ++place) {
    known[place] = log.Stamp.Size[place] == loaded.Size[place] && log.Stamp.Crc[place] == loaded.Crc[place];
    first[place] = 0;
  }
  for (std::size_t i = 0; i < log.Entries.size(); ++i) {
    const TRecoveryEntry& e = log.Entries[i];
    if (e.Op != TRecoveryOp::Saved) continue;
    const std::size_t place = TDataFilesStamp::Place(e.Table);
    // The last matching Saved entry wins: a match at index 5 sets first to 6, so replay starts
    // just after that save.
    if (e.FileSize != loaded.Size[place] || e.FileCrc != loaded.Crc[place]) continue;
    known[place] = true;
    first[place] = i + 1;
  }
  return known[0] && known[1] && known[2];
}

bool TRecovery::plan(const TRecoveryLog& log, const std::array<std::size_t, 3>& first,
                     const std::vector<std::string>& ecotypes, bool lenient, std::string& reason) {
  // The plan is built aside and moved into Plan_ and Summary_ only on success.
  auto planned = std::make_unique<TPlan>();
  TRecoverySummary summary;
  for (std::size_t i = 0; i < Watches_.size(); ++i) {
    const std::size_t from = first[TDataFilesStamp::Place(Watches_[i].Id)];
    if (!plantable(Watches_[i], log, from, lenient, planned->Tables[i], summary, reason)) return false;
  }
  // Each EcoTypes entry replaces the whole list, so the last one from the eco types file's first
  // is the result; every one of them still counts as a change.
  for (std::size_t i = first[TDataFilesStamp::Place(TRecoveryTable::EcoTypes)]; i < log.Entries.size(); ++i) {
    if (log.Entries[i].Op != TRecoveryOp::EcoTypes) continue;
    planned->EcoTypes = log.Entries[i].EcoTypes;
    ++summary.Changes;
  }
  tally(*planned, ecotypes, summary);
  // When: the time marks that follow the changes replayed.
  for (std::size_t i = std::min({first[0], first[1], first[2]}); i < log.Entries.size(); ++i) {
    if (log.Entries[i].Op != TRecoveryOp::Time) continue;
    if (summary.First == 0) summary.First = log.Entries[i].When;
    summary.Last = log.Entries[i].When;
  }
  Plan_ = std::move(planned);
  Summary_ = summary;
  return true;
}

// A row with no bookmark is one the journal added. Loaded rows count as changed while alive and as
// deleted when dead; an added row deleted later counts nowhere. The eco type count is the size of
// the symmetric difference of the sorted lists: {a,b} against {b,c} gives 2.
void TRecovery::tally(const TPlan& plan, const std::vector<std::string>& ecotypes, TRecoverySummary& summary) {
  // What the tables come to against what they hold now.
  for (const TRow& row : plan.Tables[0].Rows) {
    if (row.Mark.empty() && row.Alive) ++summary.Pests[0];
    if (!row.Mark.empty() && row.Alive && row.Changed) ++summary.Pests[1];
    if (!row.Mark.empty() && !row.Alive) ++summary.Pests[2];
  }
  // Same rules as for pests, folded into one count.
  for (const TRow& row : plan.Tables[1].Rows)
    if (row.Mark.empty() ? row.Alive : (!row.Alive || row.Changed)) ++summary.PestList;
  if (!plan.EcoTypes) return;
  std::vector<std::string> before = ecotypes, after = *plan.EcoTypes, differ;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(differ));
  summary.EcoTypes = static_cast<int64_t>(differ.size());
}

// live maps each encoded record to its row index. It is a multimap, so identical records each keep
// an entry and an edit or delete takes any one of them.
bool TRecovery::plantable(TWatch& w, const TRecoveryLog& log, std::size_t first, bool lenient, TTablePlan& plan,
                          TRecoverySummary& summary, std::string& reason) {
  // The table's records as they were loaded, found by their values.
  TTarnexTable& t = *w.Table;
  std::unordered_multimap<std::string, std::size_t> live;
  // Controls are off while the cursor walks the table; the cursor then returns to the first
  // record.
  t.DisableControls();
  for (t.First(); !t.Eof(); t.Next()) {
    TRow row;
    row.Mark = t.GetBookmark();
    encode(w, row.Values);
    // Indexes, not pointers, go into live, because later push_backs may move the rows.
    live.emplace(row.Values, plan.Rows.size());
    plan.Rows.push_back(std::move(row));
  }
  t.First();
  t.EnableControls();

  std::vector<std::optional<std::string>> values;
  // A record fits when it decodes to one value per bound field and every non-null date value is 8
  // bytes.
  const auto fits = [&](const std::string& encoded) {
    if (!TRecoveryJournal::decode(encoded, values) || values.size() != w.Fields.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (w.IsDate[i] && values[i] && values[i]->size() != sizeof(double)) return false;
    return true;
  };
  // The match is removed from live, so later entries cannot take the same record twice.
  const auto takelive = [&](const std::string& encoded) -> TRow* {
    const auto found = live.find(encoded);
    if (found == live.end()) return nullptr;
    TRow* row = &plan.Rows[found->second];
    live.erase(found);
    return row;
  };
  for (std::size_t i = first; i < log.Entries.size(); ++i) {
    const TRecoveryEntry& e = log.Entries[i];
    if (e.Table != w.Id || e.Op == TRecoveryOp::Saved) continue;
    // Every entry of the table counts as a change, including those left out in lenient mode, which
    // Missed counts as well.
    ++summary.Changes;
    if ((e.Op == TRecoveryOp::Insert || e.Op == TRecoveryOp::Edit) && !fits(e.New)) {
      reason = "it holds a record of another layout";
      return false;
    }
    TRow* row = nullptr;
    if (e.Op == TRecoveryOp::Edit || e.Op == TRecoveryOp::Delete) {
      row = takelive(e.Old);
      // In lenient mode, an entry whose old record is not found is skipped. Otherwise the whole
      // replay fails, so nothing is ever applied in part.
      if (row == nullptr && lenient) {
        ++summary.Missed;
        continue;
      }
      if (row == nullptr) {
        reason = "it changes records the data files do not hold";
        return false;
      }
    }
    switch (e.Op) {
      case TRecoveryOp::Insert:
        live.emplace(e.New, plan.Rows.size());
        // An added row has no bookmark, is alive and changed, and goes into live so that later
        // edits or deletes can find it.
        plan.Rows.push_back(TRow{{}, e.New, true, true});
        break;
      case TRecoveryOp::Edit:
        row->Values = e.New;
        row->Changed = true;
        // The row's index comes from its address. It is entered again under its new values, so a
        // later edit of the same record finds it.
        live.emplace(e.New, static_cast<std::size_t>(row - plan.Rows.data()));
        break;
      case TRecoveryOp::Delete:
        row->Alive = false;
        break;
      case TRecoveryOp::Clear:
        // Clear kills every row so far, added ones included, and empties live; later edits or
        // deletes can only match rows added after it.
        for (TRow& r : plan.Rows) r.Alive = false;
        live.clear();
        plan.Cleared = true;
        break;
      default:
        break;
    }
  }
  return true;
}

// A null value clears the field; dates are rebuilt from their 8 bytes, and other values are set as
// text.
void TRecovery::store(TWatch& w, const std::string& encoded) {
  std::vector<std::optional<std::string>> values;
  TRecoveryJournal::decode(encoded, values);  // checked by the plan
  for (std::size_t i = 0; i < w.Fields.size(); ++i) {
    TField& field = *w.Fields[i];
    if (!values[i]) {
      field.Clear();
    } else if (w.IsDate[i]) {
      double date = 0;
      std::memcpy(&date, values[i]->data(), sizeof date);
      field.SetAsDateTime(date);
    } else {
      field.SetAsString(*values[i]);
    }
  }
}

// If the journal emptied the table and no loaded record survives, the table is emptied in one
// step. Otherwise each loaded row that was deleted or changed is reached by its bookmark and
// deleted or rewritten; untouched rows are skipped. Surviving added rows are appended last, in
// journal order.
void TRecovery::apply(TWatch& w, const TTablePlan& plan) {
  TTarnexTable& t = *w.Table;
  t.DisableControls();
  bool anyloaded = false;
  for (const TRow& row : plan.Rows)
    if (!row.Mark.empty() && row.Alive) anyloaded = true;
  if (plan.Cleared && !anyloaded) {
    t.Close();
    t.EmptyTable();
    t.Open();
  } else {
    for (const TRow& row : plan.Rows) {
      if (row.Mark.empty() || (row.Alive && !row.Changed)) continue;
      t.GotoBookmark(row.Mark);
      if (!row.Alive) {
        t.Delete();
        continue;
      }
      t.Edit();
      store(w, row.Values);
      t.Post();
    }
  }
  for (const TRow& row : plan.Rows) {
    if (!row.Mark.empty() || !row.Alive) continue;
    t.Append();
    store(w, row.Values);
    t.Post();
  }
  t.First();
  t.EnableControls();
}

// ---------------------------------------------------------------- the question

namespace {

// The 's' is added unless n is 1: "0 changes", "1 change", "2 changes".
std::string Counted(int64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// The wording is chosen by comparing the formatted strings. Marks on one day in the same minute
// give "on <day> at 9:02"; the same day at 9:02 and 9:41 gives "on <day> between 9:02 and 9:41".
std::string describerecovery(const TRecoverySummary& summary) {
  std::string text = Counted(summary.Changes, "change");
  if (summary.First != 0) {
    text += " made";
    const std::string firstday = DateToStr(summary.First), lastday = DateToStr(summary.Last);
    const std::string firsttime = FormatDateTime("h:nn", summary.First), lasttime = FormatDateTime("h:nn", summary.Last);
    if (firstday != lastday) {
      text += " between " + firstday + " " + firsttime + " and " + lastday + " " + lasttime;
    } else if (firsttime != lasttime) {
      text += " on " + firstday + " between " + firsttime + " and " + lasttime;
    } else {
      text += " on " + firstday + " at " + firsttime;
    }
  }
  const std::array<int64_t, 3>& p = summary.Pests;
  // Only nonzero counts are listed: {3, 0, 1} gives "inspections: 3 added, 1 deleted".
  if (p[0] + p[1] + p[2] > 0) {
    std::vector<std::string> parts;
    if (p[0] > 0) parts.push_back(std::to_string(p[0]) + " added");
    if (p[1] > 0) parts.push_back(std::to_string(p[1]) + " changed");
    if (p[2] > 0) parts.push_back(std::to_string(p[2]) + " deleted");
    text += "\rinspections: ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
  }
  if (summary.PestList > 0) text += "\rpest list: " + Counted(summary.PestList, "change");
  if (summary.EcoTypes > 0) text += "\reco types: " + Counted(summary.EcoTypes, "change");
  return text;
}

std::string TRecovery::question() const {
  return std::string(recoverquestion) + " " + describerecovery(Summary_) + "\rRecover them?";
}

// ---------------------------------------------------------------- discarded copies

namespace {

// The discarded copies and set-aside journals in `dir`: name and time of last change, newest first.
std::vector<std::pair<std::string, int64_t>> DiscardedCopies(const std::string& dir) {
  std::vector<std::pair<std::string, int64_t>> found;
  // closedir runs when listing leaves scope; a directory that cannot be opened gives no copies.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
  if (listing == nullptr) return found;
  const std::string ext = recoverysetasideext;
  // A name must start with the stem, end with the extension and have at least one character
  // between them.
  const auto named = [&](const std::string& name, const std::string& stem) {
    return name.size() > stem.size() + ext.size() && name.compare(0, stem.size(), stem) == 0 &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
  };
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!named(name, recoverydeclinedstem) && !named(name, recoverysetasidestem)) continue;
    struct stat info{};
    // Only regular files are listed, with their modification time in seconds.
    if (::stat((dir + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      found.emplace_back(name, static_cast<int64_t>(info.st_mtime));
  }
  // Equal times fall back to the name in descending order, so the order is the same on each run.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first > b.first;
  });
  return found;
}

}  // namespace

// oldest lies recoverydeclineddays days before now: with 7, that is 604800 seconds back. A copy
// last changed before that is unlinked, and a failed unlink is ignored.
void TRecovery::prunediscarded() {
  const int64_t oldest = static_cast<int64_t>(std::time(nullptr)) - int64_t{recoverydeclineddays} * 24 * 60 * 60;
  for (const auto& [name, changed] : DiscardedCopies(Dir_))
    if (changed < oldest) ::unlink((Dir_ + name).c_str());
}

void TRecovery::keepdiscarded() {
  // Only the changes no data file holds, over the data files as they are: a copy of its own.
  std::vector<TRecoveryEntry> kept;
  for (std::size_t i = 0; i < Log_.Entries.size(); ++i) {
    const TRecoveryEntry& e = Log_.Entries[i];
    if (e.Op == TRecoveryOp::Saved) continue;
    const TRecoveryTable table = e.Op == TRecoveryOp::EcoTypes ? TRecoveryTable::EcoTypes : e.Table;
    // Time marks are always kept, so the copy still dates its changes. Other entries are kept only
    // from their file's First_, and Saved entries never.
    if (e.Op != TRecoveryOp::Time && i < First_[TDataFilesStamp::Place(table)]) continue;
    kept.push_back(e);
  }
  // The first N with no file takes the copy: with 1 and 2 taken, N is 3. After 9999 taken names,
  // nothing is written.
  for (int n = 1; n < 10000; ++n) {
    const std::string name = recoverydeclinedstem + std::to_string(n) + recoverysetasideext;
    if (::access((Dir_ + name).c_str(), F_OK) == 0) continue;
    TRecoveryJournal::writecopy(Dir_ + name, Stamp_, kept);
    return;
  }
}

std::string TRecovery::discardedcopy() const {
  // A damaged one is passed over: it would hide the older ones until it is pruned.
  for (const auto& [name, changed] : DiscardedCopies(Dir_))
    if (TRecoveryJournal::read(Dir_ + name).State == TRecoveryLog::TState::Readable) return name;
  return {};
}

// The copy is replayed in lenient mode over the tables as they are now, with its eco types against
// EcoTypes_; the current data files' stamp is not checked.
bool TRecovery::plandiscarded(const std::string& name, TRecoverySummary& summary) {
  const TRecoveryLog log = TRecoveryJournal::read(Dir_ + name);
  // A set-aside journal may hold saved changes: only those after its table's last save count.
  std::array<std::size_t, 3> first{};
  for (std::size_t i = 0; i < log.Entries.size(); ++i)
    if (log.Entries[i].Op == TRecoveryOp::Saved) first[TDataFilesStamp::Place(log.Entries[i].Table)] = i + 1;
  std::string reason;
  // A failed read or replay drops Plan_, so recoverdiscarded then does nothing.
  if (log.State != TRecoveryLog::TState::Readable || !plan(log, first, EcoTypes_, true, reason)) {
    Plan_.reset();
    return false;
  }
  // Discarded_ keeps the name so that recoverdiscarded can remove the file.
  Discarded_ = name;
  summary = Summary_;
  return true;
}

void TRecovery::recoverdiscarded(std::vector<std::string>& ecotypes) {
  if (!Plan_) return;
  // Applied with the tables watched: the journal records them as changes of this run (an
  // emptying, done outside the tables' events, by hand).
  for (std::size_t i = 0; i < Watches_.size(); ++i) {
    // tablecleared comes before apply, so the Clear precedes the appends that the hooks record
    // while apply runs.
    if (Plan_->Tables[i].Cleared) tablecleared(*Watches_[i].Table);
    apply(Watches_[i], Plan_->Tables[i]);
  }
  if (Plan_->EcoTypes) ecotypes = *Plan_->EcoTypes;
  Plan_.reset();
  ::unlink((Dir_ + Discarded_).c_str());
  Discarded_.clear();
}
