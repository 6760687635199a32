// Crash recovery of the working data: recording the tables' changes and replaying them.
#include "app/recovery.h"

#include "app/worktables.h"
#include "engine/client/TarnexMain.h"

#include <cstring>
#include <exception>
#include <unordered_map>

namespace {

// The events a watch hooks.
TDataSetNotifyEvent TDataSet::*const HookedEvents[] = {&TDataSet::BeforeEdit, &TDataSet::BeforePost,
                                                       &TDataSet::AfterPost, &TDataSet::BeforeDelete,
                                                       &TDataSet::AfterDelete};

template <std::size_t N>
void BindFields(TTarnexTable& table, const std::array<TWorkField, N>& fields, std::vector<TField*>& bound,
                std::vector<bool>& isdate) {
  for (const TWorkField& f : fields) {
    bound.push_back(&table.FieldByName(f.Name));
    isdate.push_back(f.Kind == 'D');
  }
}

}  // namespace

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

TRecovery::~TRecovery() {
  for (TWatch& w : Watches_) unhook(w);
}

// ---------------------------------------------------------------- recording

void TRecovery::encode(TWatch& w, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < w.Fields.size(); ++i) {
    TField& field = *w.Fields[i];
    if (w.IsDate[i]) {
      if (field.IsNull()) {
        TRecoveryJournal::putnull(out);
        continue;
      }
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

void TRecovery::hook(TWatch& w) {
  TTarnexTable& t = *w.Table;
  t.BeforeEdit = [&w](TDataSet&) { encode(w, w.Old); };
  t.BeforePost = [&w](TDataSet& set) {
    encode(w, w.New);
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

void TRecovery::unhook(TWatch& w) {
  if (!Watching_ || w.Table == nullptr) return;
  for (TDataSetNotifyEvent TDataSet::*event : HookedEvents) (w.Table->*event) = nullptr;
}

void TRecovery::watch(const std::vector<std::string>& ecotypes) {
  EcoTypes_ = ecotypes;
  if (!Journal_.enabled() || Watching_) return;
  for (TWatch& w : Watches_) hook(w);
  Watching_ = true;
}

void TRecovery::tablecleared(const TTarnexTable& table) {
  for (TWatch& w : Watches_)
    if (w.Table == &table && Watching_) Journal_.append(TRecoveryOp::Clear, w.Id, {}, {});
}

bool TRecovery::flush(const std::vector<std::string>& ecotypes, std::string& error) {
  if (Watching_ && ecotypes != EcoTypes_) {
    Journal_.appendecotypes(ecotypes);
    EcoTypes_ = ecotypes;
  }
  return Journal_.flush(error);
}

bool TRecovery::sync(std::string& error) { return Journal_.sync(error); }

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

void TRecovery::discard() {
  for (TWatch& w : Watches_) unhook(w);
  Watching_ = false;
  Journal_.discard();
}

bool TRecovery::recording() const { return Watching_ && Journal_.enabled(); }

// ---------------------------------------------------------------- start

TRecoveryFound TRecovery::start() {
  Message_.clear();
  bool busy = false;
  Log_ = Journal_.open(busy);
  if (busy) {
    Message_ =
        "Another copy of the program is running in this directory. This copy shows the data read-only: "
        "nothing can be changed or saved in it, so that the other copy's work is neither overwritten nor "
        "left unrecoverable. To make changes, use the other copy, or close it and start the program again.";
    return TRecoveryFound::Busy;
  }
  switch (Log_.State) {
    case TRecoveryLog::TState::Unreadable:
      return setaside(Log_.Reason);
    case TRecoveryLog::TState::Readable: {
      std::array<std::size_t, 3> first{};
      if (!firstunsaved(Log_, Stamp_, first)) return setaside("the data files were changed after it was written");
      std::string reason;
      if (!plan(Log_, first, reason)) return setaside(reason);
      if (Plan_->Changes == 0) break;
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

TRecoveryFound TRecovery::setaside(const std::string& reason) {
  Log_ = {};
  try {
    const std::string name = Journal_.setaside();
    Message_ = "The recovery data of an earlier run was not used because " + reason + ". It was kept as \"" + name +
               "\"; the data files were loaded as they are.";
    Journal_.restart(Stamp_);
  } catch (const std::exception& failure) {
    Message_ = "The recovery data of an earlier run was not used because " + reason +
               ", and it could not be set aside (" + failure.what() +
               "). It was left in place; the changes made now cannot be recovered after a crash.";
    Journal_.disable();
  }
  return TRecoveryFound::SetAside;
}

void TRecovery::decline() {
  Plan_.reset();
  Log_ = {};
  Journal_.restart(Stamp_);
}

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
  for (std::size_t place = 0; place < first.size(); ++place) {
    known[place] = log.Stamp.Size[place] == loaded.Size[place] && log.Stamp.Crc[place] == loaded.Crc[place];
    first[place] = 0;
  }
  for (std::size_t i = 0; i < log.Entries.size(); ++i) {
    const TRecoveryEntry& e = log.Entries[i];
    if (e.Op != TRecoveryOp::Saved) continue;
    const std::size_t place = TDataFilesStamp::Place(e.Table);
    if (e.FileSize != loaded.Size[place] || e.FileCrc != loaded.Crc[place]) continue;
    known[place] = true;
    first[place] = i + 1;
  }
  return known[0] && known[1] && known[2];
}

bool TRecovery::plan(const TRecoveryLog& log, const std::array<std::size_t, 3>& first, std::string& reason) {
  auto planned = std::make_unique<TPlan>();
  for (std::size_t i = 0; i < Watches_.size(); ++i) {
    const std::size_t from = first[TDataFilesStamp::Place(Watches_[i].Id)];
    if (!plantable(Watches_[i], log, from, planned->Tables[i], planned->Changes, reason)) return false;
  }
  for (std::size_t i = first[TDataFilesStamp::Place(TRecoveryTable::EcoTypes)]; i < log.Entries.size(); ++i) {
    if (log.Entries[i].Op != TRecoveryOp::EcoTypes) continue;
    planned->EcoTypes = log.Entries[i].EcoTypes;
    ++planned->Changes;
  }
  Plan_ = std::move(planned);
  return true;
}

bool TRecovery::plantable(TWatch& w, const TRecoveryLog& log, std::size_t first, TTablePlan& plan,
                          int64_t& changes, std::string& reason) {
  // The table's records as they were loaded, found by their values.
  TTarnexTable& t = *w.Table;
  std::unordered_multimap<std::string, std::size_t> live;
  t.DisableControls();
  for (t.First(); !t.Eof(); t.Next()) {
    TRow row;
    row.Mark = t.GetBookmark();
    encode(w, row.Values);
    live.emplace(row.Values, plan.Rows.size());
    plan.Rows.push_back(std::move(row));
  }
  t.First();
  t.EnableControls();

  std::vector<std::optional<std::string>> values;
  const auto fits = [&](const std::string& encoded) {
    if (!TRecoveryJournal::decode(encoded, values) || values.size() != w.Fields.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (w.IsDate[i] && values[i] && values[i]->size() != sizeof(double)) return false;
    return true;
  };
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
    ++changes;
    if ((e.Op == TRecoveryOp::Insert || e.Op == TRecoveryOp::Edit) && !fits(e.New)) {
      reason = "it holds a record of another layout";
      return false;
    }
    TRow* row = nullptr;
    if (e.Op == TRecoveryOp::Edit || e.Op == TRecoveryOp::Delete) {
      row = takelive(e.Old);
      if (row == nullptr) {
        reason = "it changes records the data files do not hold";
        return false;
      }
    }
    switch (e.Op) {
      case TRecoveryOp::Insert:
        live.emplace(e.New, plan.Rows.size());
        plan.Rows.push_back(TRow{{}, e.New, true, true});
        break;
      case TRecoveryOp::Edit:
        row->Values = e.New;
        row->Changed = true;
        live.emplace(e.New, static_cast<std::size_t>(row - plan.Rows.data()));
        break;
      case TRecoveryOp::Delete:
        row->Alive = false;
        break;
      case TRecoveryOp::Clear:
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
