// The B-tree index over a small in-test record store and a memory page manager: key layout,
// page layout and splits, equal keys, null and case ordering, navigation, record numbers,
// ranges and estimates, key updates, integrity checks, and randomized runs against a model.
#include "engine/access/TarnexBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/TarnexBaseEngineRecords.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexPage.h"
#include "platform/rtl/Collation.h"

namespace {

using FT = TTarnexFieldType;
using Rel = TTarnexScanRelation;
// One session id is used by every call in this file; the helpers commit its page changes with
// CommitSession after each change.
constexpr int32_t Session = 1;

// Runs body and requires an ETarnexException with the given native code, whose message is the text
// followed by " - Native error: " (17 characters, hence the +17). An exception of another type is
// not caught here and propagates to the test.
template <class F> void ExpectEngineError(F body, int32_t code, const std::string& text) {
  try {
    body();
    ADD_FAILURE() << "no exception, expected " << code;
  } catch (const ETarnexException& e) {
    EXPECT_EQ(e.NativeErrorCode(), code);
    EXPECT_EQ(std::string(e.what()).substr(0, text.size() + 17), text + " - Native error: ");
  }
}

// The test store uses PageNo as the slot number and always leaves PageItemNo at 0, so a RecordID
// names one slot.
TTarnexRecordID RID(int32_t slot) {
  TTarnexRecordID id;
  id.PageNo = slot;
  id.PageItemNo = 0;
  return id;
}

// Records by slot number, read in slot order: what a table's record manager gives an index.
class TTestRecordStore : public TTarnexBaseRecordManager {
public:
  // Records live in a map keyed by slot, so ReadRecord visits them in slot order. Slots come from
  // NextSlot_ and are never reused after a delete, so RecordIDs grow with the order of insertion;
  // the equal-key tests rely on this.
  explicit TTestRecordStore(int32_t recordSize) : TTarnexBaseRecordManager(recordSize) {}

  // The session argument is ignored; the store forgets all records but keeps counting slots from
  // where it was.
  void Clear(int32_t) override {
    Records_.clear();
    RecordCount_ = 0;
  }
  // Always succeeds and copies exactly RecordSize bytes from the buffer.
  bool AddRecord(const uint8_t* buffer, TTarnexRecordID& recordID, int32_t) override {
    recordID = RID(NextSlot_++);
    Records_[recordID.PageNo].assign(buffer, buffer + RecordSize());
    ++RecordCount_;
    return true;
  }
  // An unknown slot gives false and nothing is stored.
  bool UpdateRecord(uint8_t* buffer, const TTarnexRecordID& recordID, int32_t) override {
    auto it = Records_.find(recordID.PageNo);
    if (it == Records_.end()) return false;
    it->second.assign(buffer, buffer + RecordSize());
    return true;
  }
  bool DeleteRecord(TTarnexRecordID& recordID, int32_t) override {
    if (Records_.erase(recordID.PageNo) == 0) return false;
    --RecordCount_;
    return true;
  }
  bool RecordExists(const TTarnexRecordID& recordID, int32_t) override {
    return Records_.count(recordID.PageNo) != 0;
  }
  // Maps one navigation request onto the map. Example with slots {1, 3, 7}: Next from 3 takes
  // upper_bound and gives 7; Prior from 3 takes lower_bound (3) and steps back to 1; Prior from 1
  // gives BeforeFirst. GoFirst or GoLast with the direction pointing off that end answers
  // BeforeFirst or AfterLast without moving.
  void ReadRecord(TNavigationRequest& r) override {
    using D = TNavigationDirection;
    using R = TNavigationResult;
    if (Records_.empty()) {
      r.Result = R::AfterLast;
      return;
    }
    auto it = Records_.end();
    if (r.GoFirst || r.GoLast) {
      if (r.Direction == D::Current) { r.Result = R::NoRecord; return; }
      if (r.GoFirst && r.Direction == D::Prior) { r.Result = R::BeforeFirst; return; }
      if (r.GoLast && r.Direction == D::Next) { r.Result = R::AfterLast; return; }
      it = r.GoFirst ? Records_.begin() : std::prev(Records_.end());
    } else if (r.Direction == D::Current) {
      it = Records_.find(r.RecordID.PageNo);
      if (it == Records_.end()) { r.Result = R::NoRecord; return; }
    } else if (r.Direction == D::Next) {
      it = Records_.upper_bound(r.RecordID.PageNo);
      if (it == Records_.end()) { r.Result = R::AfterLast; return; }
    } else {
      it = Records_.lower_bound(r.RecordID.PageNo);
      if (it == Records_.begin()) { r.Result = R::BeforeFirst; return; }
      --it;
    }
    // Once a record is found the first and last flags are cleared, so the next call steps from the
    // RecordID stored here.
    r.GoFirst = r.GoLast = false;
    r.RecordID = RID(it->first);
    if (r.Buffer != nullptr) std::memcpy(r.Buffer, it->second.data(), it->second.size());
    r.Result = R::Found;
  }
  // -1: the store gives no estimate of record numbers.
  int64_t ApproxRecNo(const TTarnexRecordID&, int32_t) override { return -1; }

  // map::at throws std::out_of_range for a slot that was deleted.
  const std::vector<uint8_t>& Stored(const TTarnexRecordID& id) const { return Records_.at(id.PageNo); }

private:
  std::map<int32_t, std::vector<uint8_t>> Records_;  // slot -> record bytes
  int32_t NextSlot_ = 0;
};

// One field value of a test record.
struct TValue {
  // IsNull defaults to true, so a default TValue (Null()) is a null field. Int is used for the
  // integer field types and Text for every other type.
  bool IsNull = true;
  int64_t Int = 0;
  std::string Text;
};
TValue Null() { return TValue{}; }
TValue Int(int64_t v) { return TValue{false, v, {}}; }
TValue Text(std::string s) { return TValue{false, 0, std::move(s)}; }

struct TFieldSpec {
  std::string Name;
  FT Type;
  // Size is used only for text fields such as Varchar.
  int32_t Size = 0;
};

// A page as the B-tree lays it out.
struct TRawPage {
  // The header fields mirror what Page() reads: byte 0 is the root flag, byte 1 the leaf flag,
  // bytes 2 to 5 the previous page, bytes 6 to 9 the next page, bytes 12 and 13 the key size and
  // bytes 14 and 15 the entry count. Entries start at byte 18.
  bool IsRoot = false;
  bool IsLeaf = false;
  int32_t Prev = 0, Next = 0;
  int32_t KeySize = 0, EntryCount = 0;
  std::vector<uint8_t> Bytes;

  // Node entries are four bytes longer than leaf entries. Example: a 52-byte key gives 58-byte
  // leaf entries and 62-byte node entries.
  int32_t EntrySize() const { return KeySize + (IsLeaf ? 6 : 10); }
  const uint8_t* Entry(int32_t i) const { return Bytes.data() + 18 + i * EntrySize(); }
  // In a node entry, the four bytes right after the key hold the child's page number.
  int32_t Child(int32_t i) const {
    int32_t v;
    std::memcpy(&v, Entry(i) + KeySize, 4);
    return v;
  }
};

// Fields, a memory page manager, the record store and one index over them. Every change is
// committed for the session afterwards, as the table does.
class TTestTable {
public:
  // pages: the page manager to keep the tree in (a memory page manager when nil).
  TTestTable(const std::vector<TFieldSpec>& fields, const std::vector<TTarnexIndexColumn>& columns,
             bool unique = false, bool create = true, std::unique_ptr<TTarnexPageManager> pages = nullptr)
      : PagesOwner(pages ? std::move(pages) : std::make_unique<TTarnexMemoryPageManager>()), Pages(*PagesOwner) {
    // Field definitions are added in the given order, so a field's number is its position in
    // fields. RecalcLayout must run before RecordSize is read for the store.
    for (const TFieldSpec& f : fields) {
      auto* field = static_cast<TTarnexFieldDef*>(Fields.AddNew());
      field->Name = f.Name;
      field->SetFieldType(f.Type, f.Size);
    }
    Fields.RecalcLayout();
    Store = std::make_unique<TTestRecordStore>(Fields.RecordSize());
    Def.Name = "IDX";
    Def.Columns = columns;
    Def.Unique = unique;
    // With create false the index is neither created nor opened, so a test can call OpenIndex
    // itself or build the tree over records that are already stored.
    Index = std::make_unique<TTarnexBTreeIndex>(nullptr, &Fields, &Pages, Store.get());
    if (create) CreateIndex();
  }
  // Dropping the index and committing before the members are destroyed frees every tree page. The
  // integrity test repairs its circular link so that this can still walk the tree.
  ~TTestTable() {
    Index->DropIndex(Session);
    Pages.CommitSession(Session);
  }

  void CreateIndex() {
    // Def is passed a second time as the definition that receives the new root page; the test of
    // creating an index over existing records reads Def.RootPageNo afterwards.
    Index->CreateIndex(Def, &Def, Session);
    Pages.CommitSession(Session);
  }

  // Values are matched to fields by position, and fields beyond the given values stay zero bytes.
  // A null is written by passing nullptr. Integer values are narrowed to int32_t and SmallInt
  // values to int16_t, and every other type receives the text as a C string.
  std::vector<uint8_t> Record(const std::vector<TValue>& values) const {
    std::vector<uint8_t> r(Fields.RecordSize(), 0);
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
      const TValue& v = values[i];
      if (v.IsNull) {
        SetFieldData(i, Fields, nullptr, r.data());
        continue;
      }
      switch (Fields.Items(i)->FieldType) {
        case FT::Integer: {
          const int32_t x = static_cast<int32_t>(v.Int);
          SetFieldData(i, Fields, &x, r.data());
          break;
        }
        case FT::SmallInt: {
          const int16_t x = static_cast<int16_t>(v.Int);
          SetFieldData(i, Fields, &x, r.data());
          break;
        }
        default:
          SetFieldData(i, Fields, v.Text.c_str(), r.data());
      }
    }
    return r;
  }

  // Stores a record without touching the index (records that exist before CreateIndex).
  TTarnexRecordID AddStored(const std::vector<TValue>& values) {
    const auto r = Record(values);
    TTarnexRecordID id;
    // The store picks the slot and writes it into id.
    Store->AddRecord(r.data(), id, Session);
    return id;
  }
  TTarnexRecordID Insert(const std::vector<TValue>& values) {
    // The key is made from the bytes the store actually holds, so the index and the store agree
    // byte for byte.
    const TTarnexRecordID id = AddStored(values);
    Index->InsertKey(Session, Store->Stored(id).data(), id);
    Pages.CommitSession(Session);
    return id;
  }
  void Delete(TTarnexRecordID id) {
    // The index entry is removed first because DeleteKey needs the record's old bytes, which would
    // be gone after DeleteRecord.
    Index->DeleteKey(Session, Store->Stored(id).data(), id);
    Store->DeleteRecord(id, Session);
    Pages.CommitSession(Session);
  }
  void Update(TTarnexRecordID id, const std::vector<TValue>& values) {
    auto r = Record(values);
    // The old key comes from the store's current bytes and the new key from r; the store is
    // overwritten only after the index has moved the entry.
    Index->UpdateKey(Session, Store->Stored(id).data(), r.data(), id);
    Store->UpdateRecord(r.data(), id, Session);
    Pages.CommitSession(Session);
  }
  const uint8_t* Stored(TTarnexRecordID id) const { return Store->Stored(id).data(); }

  // Returns slots in index order; the result is empty when First finds no entry.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> out;
    TTarnexKeyPath path;
    if (!Index->First(Session, path)) return out;
    do out.push_back(Index->PathRecordID(Session, path).PageNo);
    while (Index->Next(Session, path));
    return out;
  }
  // Returns slots in reverse index order, starting from Last and stepping with Prior.
  std::vector<int32_t> WalkBack() {
    std::vector<int32_t> out;
    TTarnexKeyPath path;
    if (!Index->Last(Session, path)) return out;
    do out.push_back(Index->PathRecordID(Session, path).PageNo);
    while (Index->Prior(Session, path));
    return out;
  }

  // The page bytes are copied and the page is released at once, so the TRawPage stays usable after
  // the page manager drops the page.
  TRawPage Page(int32_t pageNo) {
    TTarnexPage* p = Pages.GetPage(Session, pageNo);
    TRawPage raw;
    raw.Bytes.assign(p->Buffer(), p->Buffer() + Pages.PageSize());
    Pages.ReleasePage(*p);
    raw.IsRoot = raw.Bytes[0] != 0;
    raw.IsLeaf = raw.Bytes[1] != 0;
    std::memcpy(&raw.Prev, &raw.Bytes[2], 4);
    std::memcpy(&raw.Next, &raw.Bytes[6], 4);
    uint16_t w;
    std::memcpy(&w, &raw.Bytes[12], 2);
    raw.KeySize = w;
    std::memcpy(&w, &raw.Bytes[14], 2);
    raw.EntryCount = w;
    return raw;
  }
  // Rewrites bytes of a committed page (to damage it on purpose).
  void Patch(int32_t pageNo, int32_t offset, const void* bytes, int32_t size) {
    TTarnexPage* p = Pages.GetPage(Session, pageNo);
    // The buffer is made private before it is written, and marking it dirty makes the commit store
    // the damaged bytes.
    p->MakeBufferPrivate();
    std::memcpy(p->Buffer() + offset, bytes, size);
    p->SetDirty(true);
    Pages.ReleasePage(*p);
    Pages.CommitSession(Session);
  }

  // KeyBuffer points into keyRecord, so keyRecord must outlive the condition. columns is the
  // number of leading key columns the condition compares.
  TTarnexScanSearchCondition Condition(Rel relation, const std::vector<uint8_t>& keyRecord, int32_t columns = 1) {
    TTarnexScanSearchCondition c;
    c.Relation = relation;
    c.KeyBuffer = const_cast<uint8_t*>(keyRecord.data());
    c.KeyFieldCount = columns;
    return c;
  }

  TTarnexFieldDefs Fields;
  // PagesOwner is declared before Pages, so the Pages reference binds to an owner that is already
  // set. Index is declared last, so it is destroyed before the store and pages it points at.
  std::unique_ptr<TTarnexPageManager> PagesOwner;
  TTarnexPageManager& Pages;
  std::unique_ptr<TTestRecordStore> Store;
  TTarnexIndexDef Def;
  std::unique_ptr<TTarnexBTreeIndex> Index;
};

// The flags follow the field name: descending first, then case-insensitive.
TTarnexIndexColumn Col(const std::string& field, bool descending = false, bool caseInsensitive = false) {
  return TTarnexIndexColumn{field, descending, caseInsensitive};
}

std::vector<int32_t> Slots(const std::vector<TTarnexRecordID>& ids) {
  std::vector<int32_t> out;
  for (const auto& id : ids) out.push_back(id.PageNo);
  return out;
}

class BTreeTest : public ::testing::Test {
protected:
  // Text keys are compared with the en_US collation during each test; TearDown resets the locale.
  void SetUp() override { SetCollationLocale("en_US"); }
  void TearDown() override { SetCollationLocale(""); }
};

// ---------------------------------------------------------------------------------------------

TEST_F(BTreeTest, KeyLayoutFollowsTheFields) {
  // Column names are given in a case that differs from the fields ("NAME", "Id") and still
  // resolve. The key's column order is name, n, id, which is field numbers 1, 2, 0.
  TTestTable t({{"id", FT::Integer}, {"name", FT::Varchar, 50}, {"n", FT::SmallInt}},
               {Col("NAME"), Col("n", true, false), Col("Id")}, false, false);
  t.Index->OpenIndex(t.Def);
  const TTarnexBTreeKeyRef& k = t.Index->KeyRef();
  ASSERT_EQ(k.ColumnCount(), 3);
  const int32_t fieldNos[] = {1, 2, 0};
  int32_t offset = 0;
  // Each key column takes one byte more than its field's data size, and the columns are packed
  // back to back, so each offset is the sum of the sizes before it.
  for (int32_t i = 0; i < 3; ++i) {
    const TTarnexFieldDef* f = t.Fields.Items(fieldNos[i]);
    EXPECT_EQ(k.Columns[i].FieldNo, fieldNos[i]);
    EXPECT_EQ(k.Columns[i].KeyOffset, offset);
    EXPECT_EQ(k.Columns[i].RecordOffset, f->MemoryOffset);
    EXPECT_EQ(k.Columns[i].ColumnSize, 1 + f->MemoryDataSize);
    EXPECT_EQ(k.Columns[i].DataType, f->DataType);
    offset += 1 + f->MemoryDataSize;
  }
  EXPECT_TRUE(k.Columns[1].Descending);
  EXPECT_EQ(k.KeySize, offset);
  EXPECT_EQ(k.CompareColumns, 3);
  EXPECT_EQ(k.PositionSize, 6);

  TTarnexIndexDef bad;
  bad.Columns = {Col("nosuch")};
  // An unknown column name raises 20043 with the name in the message.
  ExpectEngineError([&] { t.Index->OpenIndex(bad); }, 20043, "Cannot find index field 'nosuch'");
  // An index without field definitions raises 20045 when opened; one without a record manager
  // raises 20044 when created.
  TTarnexBTreeIndex orphan(nullptr, nullptr, &t.Pages, t.Store.get());
  ExpectEngineError([&] { orphan.OpenIndex(t.Def); }, 20045, "Pointer is nil");
  TTarnexBTreeIndex noRecords(nullptr, &t.Fields, &t.Pages, nullptr);
  ExpectEngineError([&] { noRecords.CreateIndex(t.Def, nullptr, Session); }, 20044, "Pointer is nil");
}

// A Varchar(50) key is 52 bytes and a leaf entry 58. A 4096-byte page less its 18-byte header
// holds (4096 - 18) / 58 = 70 entries, so 70 keys fill the root leaf exactly and the 71st forces a
// split.
TEST_F(BTreeTest, SeventyEntryLeafSplits35And36) {
  TTestTable t({{"name", FT::Varchar, 50}}, {Col("name")});
  EXPECT_EQ(t.Index->KeyRef().KeySize, 52);
  EXPECT_EQ(t.Index->LeafEntrySize(), 58);
  const int32_t root = t.Def.RootPageNo;
  ASSERT_NE(root, -1);
  std::vector<int> order(71);
  for (int i = 0; i < 71; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::map<int32_t, int> keyOf;
  // 70 of the 71 shuffled keys are inserted. The keys "k100" to "k170" all have the same length,
  // so text order is number order. keyOf maps each slot back to its number.
  for (int i = 0; i < 70; ++i) keyOf[t.Insert({Text("k" + std::to_string(100 + order[i]))}).PageNo] = order[i];

  TRawPage page = t.Page(root);
  EXPECT_TRUE(page.IsRoot);
  EXPECT_TRUE(page.IsLeaf);
  EXPECT_EQ(page.KeySize, 52);
  EXPECT_EQ(page.EntryCount, (4096 - 18) / 58);
  EXPECT_EQ(page.Bytes[10], 1);

  // The 71st key splits the page: the root keeps its page number and becomes a node over two
  // leaves of 35 and 36 entries (35 + 36 = 71).
  keyOf[t.Insert({Text("k" + std::to_string(100 + order[70]))}).PageNo] = order[70];
  EXPECT_EQ(t.Index->RootPageNo(), root);
  page = t.Page(root);
  EXPECT_TRUE(page.IsRoot);
  EXPECT_FALSE(page.IsLeaf);
  ASSERT_EQ(page.EntryCount, 2);
  // The zeros vector holds a whole leaf entry, but only its first 52 bytes (one key) are compared:
  // the node's first separator key is all zero bytes.
  const std::vector<uint8_t> zeros(52 + 6, 0);
  EXPECT_EQ(std::memcmp(page.Entry(0), zeros.data(), 52), 0);
  const TRawPage left = t.Page(page.Child(0));
  const TRawPage right = t.Page(page.Child(1));
  EXPECT_EQ(left.EntryCount, 35);
  EXPECT_EQ(right.EntryCount, 36);
  EXPECT_TRUE(left.IsLeaf && right.IsLeaf);
  EXPECT_FALSE(left.IsRoot || right.IsRoot);
  // -1 marks a missing neighbour in the leaf chain.
  EXPECT_EQ(left.Prev, -1);
  EXPECT_EQ(left.Next, page.Child(1));
  EXPECT_EQ(right.Prev, page.Child(0));
  EXPECT_EQ(right.Next, -1);
  // The separator is the right half's first key.
  EXPECT_EQ(std::memcmp(page.Entry(1), right.Entry(0), 52), 0);

  // Translating the walked slots back through keyOf must give 0 to 70 in order.
  std::vector<int> walked;
  for (int32_t slot : t.Walk()) walked.push_back(keyOf[slot]);
  std::vector<int> sorted(71);
  for (int i = 0; i < 71; ++i) sorted[i] = i;
  EXPECT_EQ(walked, sorted);
  t.Index->CheckIntegrity(Session);
}

TEST_F(BTreeTest, ThousandEqualKeysDeleteExactlyTheirRecord) {
  // A narrow key (two levels) and a wide one (fifteen entries a page, three levels).
  struct Case {
    TFieldSpec field;
    TValue value;
    TValue other;
    unsigned seed;
  };
  // An Integer key keeps the tree at two levels; the Varchar(250) key puts about fifteen entries
  // on a page, so the tree reaches three levels.
  const Case cases[] = {{{"v", FT::Integer}, Int(42), Int(0), 1u},
                        {{"v", FT::Varchar, 250}, Text("same"), Text("other"), 2u}};
  for (const Case& c : cases) {
    const unsigned seed = c.seed;
    TTestTable t({c.field}, {Col("v")});
    std::vector<TTarnexRecordID> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back(t.Insert({c.value}));
    EXPECT_FALSE(t.Page(t.Index->RootPageNo()).IsLeaf);
    // Equal keys lie in RecordID order.
    EXPECT_EQ(t.Walk(), Slots(ids));
    std::vector<TTarnexRecordID> left = ids;
    // Deletion order is shuffled with the case's seed. After each delete, the deleted entry must
    // no longer be found, and some surviving one must still be found.
    std::shuffle(left.begin(), left.end(), std::mt19937(seed));
    std::vector<TTarnexRecordID> remaining = ids;
    for (size_t n = 0; n < left.size(); ++n) {
      const TTarnexRecordID id = left[n];
      const std::vector<uint8_t> record = t.Store->Stored(id);
      t.Delete(id);
      remaining.erase(std::find(remaining.begin(), remaining.end(), id));
      TTarnexKeyPath path;
      ASSERT_FALSE(t.Index->LocateEntry(Session, id, path, record.data()));
      if (!remaining.empty()) {
        // n % remaining.size() picks a different survivor on each round, spread over the remaining
        // list.
        const TTarnexRecordID other = remaining[n % remaining.size()];
        ASSERT_TRUE(t.Index->LocateEntry(Session, other, path, t.Stored(other)));
        EXPECT_EQ(t.Index->PathRecordID(Session, path), other);
      }
      // The full walk and integrity check run on deletions 0, 97, 194 and so on, to keep the test
      // fast.
      if (n % 97 == 0) {
        ASSERT_EQ(t.Walk(), Slots(remaining));
        t.Index->CheckIntegrity(Session);
      }
    }
    // The grown tree keeps its height: a node root over single children down to one empty leaf.
    TRawPage page = t.Page(t.Index->RootPageNo());
    EXPECT_FALSE(page.IsLeaf);
    int levels = 1;
    while (!page.IsLeaf) {
      ASSERT_EQ(page.EntryCount, 1);
      page = t.Page(page.Child(0));
      ++levels;
    }
    EXPECT_EQ(page.EntryCount, 0);
    EXPECT_GE(levels, c.field.Type == FT::Varchar ? 3 : 2);
    TTarnexKeyPath path;
    EXPECT_FALSE(t.Index->First(Session, path));
    EXPECT_FALSE(t.Index->Last(Session, path));
    // A grown tree that has been emptied answers NoRecord to a first-record request, while a tree
    // that never grew answers AfterLast (see the next test).
    TNavigationRequest r;
    r.Direction = TNavigationDirection::Next;
    r.GoFirst = true;
    t.Index->GetRecord(Session, r);
    EXPECT_EQ(r.Result, TNavigationResult::NoRecord);
    // ... and works again.
    const TTarnexRecordID a = t.Insert({c.value});
    const TTarnexRecordID b = t.Insert({c.other});
    // b comes before a because its value is lower: 0 against 42, and "other" against "same".
    EXPECT_EQ(t.Walk(), (std::vector<int32_t>{b.PageNo, a.PageNo}));
    t.Index->CheckIntegrity(Session);
  }
}

// Both a fresh tree and one whose only key has been inserted and deleted answer AfterLast.
TEST_F(BTreeTest, EmptyTreeThatNeverGrewAnswersEndOfFile) {
  TTestTable t({{"v", FT::Integer}}, {Col("v")});
  TNavigationRequest r;
  r.Direction = TNavigationDirection::Next;
  r.GoFirst = true;
  t.Index->GetRecord(Session, r);
  EXPECT_EQ(r.Result, TNavigationResult::AfterLast);
  const TTarnexRecordID id = t.Insert({Int(3)});
  t.Delete(id);
  r.GoFirst = true;
  t.Index->GetRecord(Session, r);
  EXPECT_EQ(r.Result, TNavigationResult::AfterLast);
  EXPECT_TRUE(t.Index->IsEmpty(Session));
}

TEST_F(BTreeTest, NullsSortFirstAscendingAndLastDescending) {
  for (bool descending : {false, true}) {
    // The index is unique so the IsKeyUnique checks below see existing keys.
    TTestTable t({{"v", FT::Integer}}, {Col("v", descending)}, true);
    const std::vector<std::optional<int>> values = {5, std::nullopt, 3, 9, -2};
    std::vector<std::pair<std::optional<int>, int32_t>> model;
    for (const auto& v : values) {
      const TTarnexRecordID id = t.Insert({v ? Int(*v) : Null()});
      model.push_back({v, id.PageNo});
    }
    // The model sorts (value, slot) pairs to match the index order, with nulls lowest and the
    // whole order reversed for a descending column.
    std::sort(model.begin(), model.end(), [&](const auto& a, const auto& b) {
      // Null below every value, the whole order reversed for a descending column.
      const bool less = !a.first ? b.first.has_value() : (b.first && *a.first < *b.first);
      const bool greater = !b.first ? a.first.has_value() : (a.first && *a.first > *b.first);
      return descending ? greater : less;
    });
    std::vector<int32_t> expected;
    for (const auto& m : model) expected.push_back(m.second);
    EXPECT_EQ(t.Walk(), expected) << descending;
    EXPECT_EQ(t.WalkBack(), std::vector<int32_t>(expected.rbegin(), expected.rend()));
    // Two nulls are equal keys: a unique index has no room for a second one.
    EXPECT_FALSE(t.Index->IsKeyUnique(Session, t.Record({Null()}).data()));
    EXPECT_FALSE(t.Index->IsKeyUnique(Session, t.Record({Int(9)}).data()));
    EXPECT_TRUE(t.Index->IsKeyUnique(Session, t.Record({Int(4)}).data()));
  }
}

TEST_F(BTreeTest, CaseInsensitiveColumnsMakeEqualKeys) {
  struct Case {
    bool caseInsensitive;
    const char* probe;
    bool unique;
  };
  // "Abc" is stored. With case ignored, "ABC" and "abc" collide and "Abd" does not. With case
  // respected, only an exact "Abc" collides and "ABC" is a new key.
  const Case cases[] = {{true, "ABC", false}, {true, "abc", false}, {true, "Abd", true},
                        {false, "ABC", true}, {false, "Abc", false}};
  for (const Case& c : cases) {
    TTestTable t({{"s", FT::Varchar, 20}}, {Col("s", false, c.caseInsensitive)}, true);
    t.Insert({Text("Abc")});
    t.Insert({Text("x")});
    EXPECT_EQ(t.Index->IsKeyUnique(Session, t.Record({Text(c.probe)}).data()), c.unique) << c.probe;
    // A non-unique index never refuses.
    TTarnexIndexDef plain;
    // Assign copies the whole definition; only Unique is then cleared before the index is reopened
    // on it.
    plain.Assign(t.Def);
    plain.Unique = false;
    t.Index->OpenIndex(plain);
    EXPECT_TRUE(t.Index->IsKeyUnique(Session, t.Record({Text(c.probe)}).data()));
  }
}

TEST_F(BTreeTest, RemoveDuplicateKeysKeepsTheFirstOfEachRun) {
  TTestTable t({{"s", FT::Varchar, 20}}, {Col("s", false, true)});
  const std::vector<std::string> texts = {"abc", "XYZ", "ABC", "b", "Abc", "xyz", "B", "q"};
  std::vector<TTarnexRecordID> ids;
  for (const auto& s : texts) ids.push_back(t.Insert({Text(s)}));
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // For every member subset: per case-folded text the member with the lowest RecordID stays,
  // in the set's own order.
  const std::vector<std::vector<int>> subsets = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 4, 2, 5}, {6, 3}, {}};
  for (const auto& subset : subsets) {
    TTarnexRecordIDArray set(0, 1000, 10);
    for (int i : subset) set.Add(ids[i]);
    std::map<std::string, int32_t> firstOf;
    for (int i : subset) {
      auto it = firstOf.find(lower(texts[i]));
      if (it == firstOf.end() || ids[i].PageNo < it->second) firstOf[lower(texts[i])] = ids[i].PageNo;
    }
    std::vector<int32_t> expected;
    for (int i : subset)
      if (firstOf[lower(texts[i])] == ids[i].PageNo) expected.push_back(ids[i].PageNo);
    // The set is filtered in place, keeping its own order.
    t.Index->RemoveDuplicateKeys(Session, &set);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < set.Count(); ++i) got.push_back(set.Item(i).PageNo);
    EXPECT_EQ(got, expected);
  }
  // A nil set raises 20076.
  ExpectEngineError([&] { t.Index->RemoveDuplicateKeys(Session, nullptr); }, 20076, "Pointer is nil");
}

TEST_F(BTreeTest, NavigationByGetRecord) {
  TTestTable t({{"v", FT::Integer}, {"tag", FT::Varchar, 10}}, {Col("v")});
  std::mt19937 rng(5);
  std::vector<std::pair<int, int32_t>> model;
  for (int i = 0; i < 600; ++i) {
    // 600 values drawn from 0 to 199 give many equal keys; sorting (value, slot) pairs reproduces
    // the index order, in which equal keys are ordered by RecordID.
    const int v = static_cast<int>(rng() % 200);
    model.push_back({v, t.Insert({Int(v), Text("t" + std::to_string(i))}).PageNo});
  }
  std::sort(model.begin(), model.end());
  using D = TNavigationDirection;
  using R = TNavigationResult;
  std::vector<uint8_t> buffer(t.Fields.RecordSize());
  TNavigationRequest r;
  r.Buffer = buffer.data();
  // GoFirst with Prior, and GoLast with Next, each answer at once without moving.
  r.Direction = D::Prior;
  r.GoFirst = true;
  t.Index->GetRecord(Session, r);
  EXPECT_EQ(r.Result, R::BeforeFirst);
  r.GoFirst = false;
  r.GoLast = true;
  r.Direction = D::Next;
  t.Index->GetRecord(Session, r);
  EXPECT_EQ(r.Result, R::AfterLast);

  std::vector<int32_t> forward, backward;
  r.GoLast = false;
  r.GoFirst = true;
  r.Direction = D::Next;
  // The first call uses GoFirst; each Found clears the flags and leaves RecordID and the buffer on
  // that record, so the next call steps from it.
  for (;;) {
    t.Index->GetRecord(Session, r);
    if (r.Result != R::Found) break;
    EXPECT_FALSE(r.GoFirst || r.GoLast);
    EXPECT_EQ(buffer, t.Store->Stored(r.RecordID));
    forward.push_back(r.RecordID.PageNo);
  }
  // Running off the end sets GoLast, so the Prior loop starts from the last record without being
  // reset.
  EXPECT_EQ(r.Result, R::AfterLast);
  EXPECT_TRUE(r.GoLast);
  r.Direction = D::Prior;
  for (;;) {
    t.Index->GetRecord(Session, r);
    if (r.Result != R::Found) break;
    backward.push_back(r.RecordID.PageNo);
  }
  // Running off the front likewise sets GoFirst.
  EXPECT_EQ(r.Result, R::BeforeFirst);
  EXPECT_TRUE(r.GoFirst);
  std::vector<int32_t> expected;
  for (const auto& m : model) expected.push_back(m.second);
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));

  // A record the index does not hold cannot be stepped from.
  r.GoFirst = r.GoLast = false;
  r.Direction = D::Next;
  // Slot 99999 is not in the index, and the buffer holds a key (5) that the slot does not belong
  // to, so the step has no starting entry.
  r.RecordID = RID(99999);
  const auto absent = t.Record({Int(5), Text("x")});
  std::copy(absent.begin(), absent.end(), buffer.begin());
  t.Index->GetRecord(Session, r);
  EXPECT_EQ(r.Result, R::NoRecord);
  // Current is not a mode the index accepts; it raises 20053.
  r.Direction = D::Current;
  ExpectEngineError([&] { t.Index->GetRecord(Session, r); }, 20053,
                    "Invalid get record mode for index: grmCurrent");
}

TEST_F(BTreeTest, GetRecordStepsThroughAChangingIndex) {
  // Each step lands on the successor of the record it starts from in the index as it is then,
  // whatever was inserted or deleted since the previous step.
  TTestTable t({{"v", FT::Integer}}, {Col("v")});
  std::mt19937 rng(21);
  std::set<std::pair<int, int32_t>> model;
  for (int i = 0; i < 800; ++i) {
    const int v = static_cast<int>(rng() % 100);
    model.insert({v, t.Insert({Int(v)}).PageNo});
  }
  std::vector<uint8_t> buffer(t.Fields.RecordSize());
  // Each direction starts from its own end and runs at most 3000 steps, which is enough to pass
  // every record even with the changes made on the way.
  for (TNavigationDirection direction : {TNavigationDirection::Next, TNavigationDirection::Prior}) {
    const bool next = direction == TNavigationDirection::Next;
    TNavigationRequest r;
    r.Buffer = buffer.data();
    r.Direction = direction;
    (next ? r.GoFirst : r.GoLast) = true;
    std::optional<std::pair<int, int32_t>> current;
    for (int step = 0; step < 3000; ++step) {
      t.Index->GetRecord(Session, r);
      std::optional<std::pair<int, int32_t>> expected;
      // The expected record is the model's successor (or predecessor) of the current pair as the
      // model stands now, found with upper_bound or lower_bound.
      if (!current) expected = next ? *model.begin() : *model.rbegin();
      else if (next) {
        auto it = model.upper_bound(*current);
        if (it != model.end()) expected = *it;
      } else {
        auto it = model.lower_bound(*current);
        if (it != model.begin()) expected = *std::prev(it);
      }
      if (!expected) {
        EXPECT_EQ(r.Result, next ? TNavigationResult::AfterLast : TNavigationResult::BeforeFirst);
        break;
      }
      ASSERT_EQ(r.Result, TNavigationResult::Found);
      ASSERT_EQ(r.RecordID.PageNo, expected->second) << step;
      current = expected;
      if (step % 3 == 0) {
        // Remove some record other than the current one, add another.
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        // The current record is never deleted, so the next step always has its start in the index;
        // the new insert may land before or after it.
        if (*it != *current) {
          t.Delete(RID(it->second));
          model.erase(it);
        }
        const int v = static_cast<int>(rng() % 100);
        model.insert({v, t.Insert({Int(v)}).PageNo});
      }
    }
    // The walk found at least one record.
    EXPECT_TRUE(current.has_value());
  }
  t.Index->CheckIntegrity(Session);
}

TEST_F(BTreeTest, RecordNumbers) {
  // The column is descending, so the model stores -v and an ascending sort gives index order, with
  // ties broken by slot.
  TTestTable t({{"v", FT::Integer}}, {Col("v", true)});
  TTarnexRecordID out;
  // Asking for a record number in an empty index raises 20074.
  ExpectEngineError([&] { t.Index->GetRecordAtRecNo(Session, nullptr, out, 1); }, 20074,
                    "Cannot retreive record from empty index");
  std::mt19937 rng(11);
  std::vector<std::pair<int, int32_t>> model;
  for (int i = 0; i < 700; ++i) {
    const int v = static_cast<int>(rng() % 300);
    model.push_back({-v, t.Insert({Int(v)}).PageNo});
  }
  std::sort(model.begin(), model.end());
  const int64_t n = static_cast<int64_t>(model.size());
  for (int64_t k = 0; k < n; k += 7) {
    const TTarnexRecordID id = RID(model[k].second);
    // Record numbers start at 1: the entry at model position k has number k + 1.
    EXPECT_EQ(t.Index->GetRecNo(Session, id, nullptr, t.Stored(id)), k + 1);
    t.Index->GetRecordAtRecNo(Session, nullptr, out, k + 1);
    EXPECT_EQ(out.PageNo, model[k].second);
  }
  const TTarnexRecordID first = RID(model.front().second);
  EXPECT_EQ(t.Index->GetRecNo(Session, first, nullptr, t.Stored(first)), 1);
  t.Index->GetRecordAtRecNo(Session, nullptr, out, n);
  EXPECT_EQ(out.PageNo, model.back().second);
  // One past the record count raises 20075.
  ExpectEngineError([&] { t.Index->GetRecordAtRecNo(Session, nullptr, out, n + 1); }, 20075,
                    "Cannot set RecNo greater than RecordCount");
  // A RecordID the index does not hold has record number -1.
  EXPECT_EQ(t.Index->GetRecNo(Session, RID(5000), nullptr, t.Record({Int(1)}).data()), -1);

  // With a record set only its members count.
  TTarnexRecordIDArray set(0, 1000, 10);
  std::vector<int32_t> members;
  for (int64_t k = 0; k < n; k += 3) members.push_back(model[k].second);
  std::vector<int32_t> shuffled = members;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  // Members are every third record in index order, but they are added to the set in shuffled
  // order; numbering follows index order among the members, not the set's order.
  for (int32_t slot : shuffled) set.Add(RID(slot));
  for (size_t m = 0; m < members.size(); m += 5) {
    const TTarnexRecordID id = RID(members[m]);
    EXPECT_EQ(t.Index->GetRecNo(Session, id, &set, t.Stored(id)), static_cast<int64_t>(m) + 1);
    t.Index->GetRecordAtRecNo(Session, &set, out, static_cast<int64_t>(m) + 1);
    EXPECT_EQ(out.PageNo, members[m]);
  }
  ExpectEngineError(
      [&] { t.Index->GetRecordAtRecNo(Session, &set, out, static_cast<int64_t>(members.size()) + 1); }, 20075,
      "Cannot set RecNo greater than RecordCount");
}

// Index on (v) with values 0..199, eight records each, inserted in random order.
class RangeTest : public BTreeTest {
protected:
  // The tree holds 1600 records, eight per value from 0 to 199. After sorting, Model[k] has value
  // k / 8.
  void SetUp() override {
    BTreeTest::SetUp();
    Table = std::make_unique<TTestTable>(std::vector<TFieldSpec>{{"v", FT::Integer}},
                                         std::vector<TTarnexIndexColumn>{Col("v")});
    std::vector<int> values;
    for (int v = 0; v < 200; ++v)
      for (int k = 0; k < 8; ++k) values.push_back(v);
    std::shuffle(values.begin(), values.end(), std::mt19937(3));
    for (int v : values) Model.push_back({v, Table->Insert({Int(v)}).PageNo});
    std::sort(Model.begin(), Model.end());
  }
  void TearDown() override {
    Table.reset();
    BTreeTest::TearDown();
  }
  // Relations without a case here, such as None, let every value through.
  static bool Holds(Rel rel, int v, int key) {
    switch (rel) {
      case Rel::Equal: return v == key;
      case Rel::Less: return v < key;
      case Rel::Greater: return v > key;
      case Rel::LessOrEqual: return v <= key;
      case Rel::GreaterOrEqual: return v >= key;
      default: return true;
    }
  }
  std::unique_ptr<TTestTable> Table;
  std::vector<std::pair<int, int32_t>> Model;  // (value, slot) in index order
};

TEST_F(RangeTest, ScanRangeMatchesTheModel) {
  struct Case {
    Rel startRel;
    int startKey;
    std::optional<Rel> endRel;
    int endKey;
  };
  // Several cases match nothing: a start above the end (30 to 10), a key past every value (999,
  // 260) and a range below 0.
  const Case cases[] = {
      {Rel::GreaterOrEqual, 10, Rel::LessOrEqual, 20}, {Rel::Greater, 10, Rel::Less, 20},
      {Rel::Equal, 33, std::nullopt, 0},               {Rel::GreaterOrEqual, 185, std::nullopt, 0},
      {Rel::GreaterOrEqual, 260, std::nullopt, 0},     {Rel::GreaterOrEqual, 30, Rel::LessOrEqual, 10},
      {Rel::Equal, 999, std::nullopt, 0},              {Rel::GreaterOrEqual, -5, Rel::Less, 0},
      {Rel::GreaterOrEqual, 0, Rel::LessOrEqual, 199}, {Rel::Greater, 198, std::nullopt, 0},
      {Rel::Greater, 60, Rel::LessOrEqual, 140},
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      // Forward scans start at the lower bound; backward scans start at the upper one.
      const auto lowRec = Table->Record({Int(c.startKey)});
      const auto highRec = Table->Record({Int(c.endKey)});
      TTarnexScanSearchCondition low = Table->Condition(c.startRel, lowRec);
      // A case without an end bound still builds a condition, with relation None, but passes it as
      // nullptr.
      TTarnexScanSearchCondition high = Table->Condition(c.endRel.value_or(Rel::None), highRec);
      const TTarnexScanSearchCondition* start = &low;
      const TTarnexScanSearchCondition* end = c.endRel ? &high : nullptr;
      // Only two-bound cases are swapped; a one-bound case keeps its single bound as the start in
      // both directions.
      if (!forward && c.endRel) std::swap(start, end);
      std::vector<int32_t> expected;
      for (const auto& m : Model)
        if (Holds(c.startRel, m.first, c.startKey) && (!c.endRel || Holds(*c.endRel, m.first, c.endKey)))
          expected.push_back(m.second);
      if (!forward) std::reverse(expected.begin(), expected.end());

      auto pos = Table->Index->CreateScanPosition();
      std::vector<int32_t> got;
      TTarnexRecordID id;
      // restart is true only on the first call; later calls continue from pos.
      bool restart = true;
      while (Table->Index->ScanRange(Session, restart, pos.get(), id, nullptr, end, start, forward)) {
        got.push_back(id.PageNo);
        restart = false;
        // Stops a scan that would never end instead of letting it grow without limit.
        ASSERT_LE(got.size(), Model.size());
      }
      EXPECT_EQ(got, expected) << static_cast<int>(c.startRel) << " " << c.startKey << " " << forward;
      Table->Index->FreeScanPosition(pos);
      // FreeScanPosition also sets the pointer to null.
      EXPECT_EQ(pos, nullptr);
    }
  }
}

// A one-bound range: its first entry is searched in the walk's direction, its last in the
// other. Bounds open towards the end a search starts from (a lower bound searched backwards, an
// upper one forwards) take the edge of the tree, the others search every level; both must agree
// with the model, also once the top values are gone.
TEST_F(RangeTest, OneBoundRangesMatchTheModelInBothDirections) {
  const Rel relations[] = {Rel::Less, Rel::LessOrEqual, Rel::Greater, Rel::GreaterOrEqual, Rel::Equal};
  const int keys[] = {-5, 0, 1, 100, 197, 198, 199, 200};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Values 199 and 198 deleted: the edge leaf shrinks.
      for (auto it = Model.begin(); it != Model.end();) {
        if (it->first < 198) {
          ++it;
          continue;
        }
        Table->Delete(RID(it->second));
        it = Model.erase(it);
      }
    }
    for (Rel rel : relations) {
      for (int key : keys) {
        for (bool forward : {true, false}) {
          SCOPED_TRACE(::testing::Message() << "round " << round << " relation " << static_cast<int>(rel) << " key "
                                            << key << (forward ? " forward" : " backward"));
          std::vector<int32_t> expected;
          for (const auto& m : Model)
            if (Holds(rel, m.first, key)) expected.push_back(m.second);
          if (!forward) std::reverse(expected.begin(), expected.end());
          // The single bound goes in as the start with no end, so the scan's first and last
          // entries both come from this one bound.
          const auto keyRec = Table->Record({Int(key)});
          const TTarnexScanSearchCondition bound = Table->Condition(rel, keyRec);
          auto pos = Table->Index->CreateScanPosition();
          std::vector<int32_t> got;
          TTarnexRecordID id;
          bool restart = true;
          while (Table->Index->ScanRange(Session, restart, pos.get(), id, nullptr, nullptr, &bound, forward)) {
            got.push_back(id.PageNo);
            restart = false;
            ASSERT_LE(got.size(), Model.size());
          }
          EXPECT_EQ(expected, got);
        }
      }
    }
  }
}

TEST_F(RangeTest, ScanRangeContinuesFromTheCursorRecord) {
  const auto lowRec = Table->Record({Int(10)});
  const auto highRec = Table->Record({Int(20)});
  TTarnexScanSearchCondition low = Table->Condition(Rel::GreaterOrEqual, lowRec);
  TTarnexScanSearchCondition high = Table->Condition(Rel::LessOrEqual, highRec);
  // Current record inside the range: the scan goes on after it; before the range: it starts
  // at the range's first record.
  for (size_t current : {size_t{100}, size_t{5}}) {
    const bool inside = Model[current].first >= 10 && Model[current].first <= 20;
    auto pos = Table->Index->CreateScanPosition();
    TTarnexRecordID id = RID(Model[current].second);
    std::vector<int32_t> got;
    // restart is false and the cursor's record bytes are passed on the first call only; later
    // calls continue from pos.
    bool ok = Table->Index->ScanRange(Session, false, pos.get(), id, Table->Stored(id), &high, &low, true);
    while (ok) {
      got.push_back(id.PageNo);
      ok = Table->Index->ScanRange(Session, false, pos.get(), id, nullptr, &high, &low, true);
    }
    std::vector<int32_t> expected;
    for (size_t k = 0; k < Model.size(); ++k)
      if (Model[k].first >= 10 && Model[k].first <= 20 && (!inside || k > current))
        expected.push_back(Model[k].second);
    EXPECT_EQ(got, expected) << current;
    // Restarting with this position after the scan has finished raises 20078.
    ExpectEngineError(
        [&] { Table->Index->ScanRange(Session, true, pos.get(), id, nullptr, &high, &low, true); }, 20078,
        "Index error: invalid params");
  }
  TTarnexRecordID id;
  // A nil scan position raises 20077.
  ExpectEngineError([&] { Table->Index->ScanRange(Session, true, nullptr, id, nullptr, nullptr, &low, true); },
                    20077, "Pointer is nil");
}

TEST_F(RangeTest, EstimateRangeCount) {
  TTestTable small({{"v", FT::Integer}}, {Col("v")});
  // Twelve values fit in one leaf. Sorted: 0 1 2 3 3 4 5 6 7 8 8 9. For 2 to 7 the first match is
  // at index 2 and the last at 8, so the estimate is 6 although 7 records match; for Equal 3 it is
  // 4 - 3 = 1.
  std::vector<int> values = {4, 8, 1, 9, 3, 3, 7, 0, 5, 2, 6, 8};
  for (int v : values) small.Insert({Int(v)});
  std::sort(values.begin(), values.end());
  const int64_t n = static_cast<int64_t>(values.size());
  struct Case {
    Rel lowRel;
    int low;
    Rel highRel;
    int high;
  };
  const Case cases[] = {{Rel::GreaterOrEqual, 2, Rel::LessOrEqual, 7}, {Rel::Greater, 2, Rel::Less, 8},
                        {Rel::GreaterOrEqual, 0, Rel::LessOrEqual, 9}, {Rel::Equal, 3, Rel::Equal, 3},
                        {Rel::GreaterOrEqual, 6, Rel::LessOrEqual, 6}};
  for (const Case& c : cases) {
    const auto lr = small.Record({Int(c.low)});
    const auto hr = small.Record({Int(c.high)});
    const auto lowC = small.Condition(c.lowRel, lr);
    const auto highC = small.Condition(c.highRel, hr);
    // One leaf: the places are position / count, so the estimate is the distance between the
    // first and the last matching entry.
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
      if (Holds(c.lowRel, values[i], c.low) && Holds(c.highRel, values[i], c.high)) {
        if (first < 0) first = i;
        last = i;
      }
    ASSERT_GE(first, 0);
    // The estimate is the same whichever order the two bounds are passed in.
    EXPECT_EQ(small.Index->EstimateRangeCount(Session, &highC, &lowC, n), last - first);
    EXPECT_EQ(small.Index->EstimateRangeCount(Session, &lowC, &highC, n), last - first);
  }
  const auto r100 = small.Record({Int(100)});
  const auto none = small.Condition(Rel::GreaterOrEqual, r100);
  // No value reaches 100, so a lower bound of 100 gives 0.
  EXPECT_EQ(small.Index->EstimateRangeCount(Session, &none, nullptr, n), 0);

  // Many pages: close to the true count.
  TTestTable big({{"v", FT::Integer}}, {Col("v")});
  std::vector<int> bigValues;
  // 20000 records with four copies of each value from 0 to 4999. The tolerance is 5% of the count,
  // 1000 records.
  for (int v = 0; v < 20000; ++v) bigValues.push_back(v % 5000);
  std::shuffle(bigValues.begin(), bigValues.end(), std::mt19937(8));
  for (int v : bigValues) big.Insert({Int(v)});
  const int64_t count = static_cast<int64_t>(bigValues.size());
  for (auto [lo, hi] : {std::pair{500, 4400}, std::pair{2000, 2900}, std::pair{0, 4999}, std::pair{100, 100}}) {
    const auto lr = big.Record({Int(lo)});
    const auto hr = big.Record({Int(hi)});
    const auto lowC = big.Condition(Rel::GreaterOrEqual, lr);
    const auto highC = big.Condition(Rel::LessOrEqual, hr);
    int64_t truth = 0;
    for (int v : bigValues) truth += (v >= lo && v <= hi);
    const int64_t estimate = big.Index->EstimateRangeCount(Session, &lowC, &highC, count);
    EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(truth), 0.05 * count) << lo << " " << hi;
    EXPECT_LE(estimate, count);
  }
  // ConditionDirection gives -1 for a lower bound (>=), 1 for an upper bound (<=) and 0 for Equal.
  EXPECT_EQ(Table->Index->ConditionDirection(&none), -1);
  const auto le = Table->Condition(Rel::LessOrEqual, r100);
  const auto eq = Table->Condition(Rel::Equal, r100);
  EXPECT_EQ(Table->Index->ConditionDirection(&le), 1);
  EXPECT_EQ(Table->Index->ConditionDirection(&eq), 0);
}

// The places of single bounds, searched once each and combined, give EstimateRangeCount's
// estimate exactly, whether the bound's key is built by the index or passed in already built.
TEST_F(RangeTest, BoundPlacesAgreeWithEstimateRangeCount) {
  TTestTable big({{"v", FT::Integer}}, {Col("v")});
  std::vector<int> values;
  // 6000 records, four of each value from 0 to 1499.
  for (int v = 0; v < 6000; ++v) values.push_back(v % 1500);
  std::shuffle(values.begin(), values.end(), std::mt19937(3));
  for (int v : values) big.Insert({Int(v)});
  const int64_t count = static_cast<int64_t>(values.size());
  struct Bound {
    Rel rel;
    int value;
  };
  const Bound bounds[] = {{Rel::GreaterOrEqual, 200}, {Rel::Greater, 1499}, {Rel::Greater, 731},
                          {Rel::LessOrEqual, 1100},   {Rel::Less, 0},       {Rel::Less, 40},
                          {Rel::Equal, 640},          {Rel::Equal, 5000}};
  std::vector<std::vector<uint8_t>> records;
  std::vector<TTarnexScanSearchCondition> conditions;
  std::vector<std::vector<uint8_t>> keys;
  for (const Bound& b : bounds) records.push_back(big.Record({Int(b.value)}));
  for (size_t i = 0; i < std::size(bounds); ++i) {
    conditions.push_back(big.Condition(bounds[i].rel, records[i]));
    // Each key buffer has at least one byte; MakeKey fills it from the condition's record, so it
    // is the same key the index would build itself.
    keys.emplace_back(static_cast<size_t>(std::max(big.Index->KeyRef().KeySize, 1)), 0);
    big.Index->KeyRef().MakeKey(conditions.back().KeyBuffer, keys.back().data());
  }
  // nil stands for no bound: the tree's first entry below, its last above.
  auto estimate = [&](const TTarnexScanSearchCondition* lower, const uint8_t* lowKey,
                      const TTarnexScanSearchCondition* upper, const uint8_t* highKey) -> int64_t {
    double low = -1, high = -1;
    // A false BoundPlace means no entry meets the bound, and the range counts as empty.
    if (!big.Index->BoundPlace(Session, lower, lowKey, true, low)) return 0;
    if (!big.Index->BoundPlace(Session, upper, highKey, false, high)) return 0;
    return TTarnexBTreeIndex::EstimateBetween(low, high, count);
  };
  int nonZero = 0;
  // The index one past the last condition stands for no bound, so all 9 x 9 pairs are tried,
  // including the pair with no bound on either side.
  for (size_t i = 0; i <= conditions.size(); ++i)
    for (size_t j = 0; j <= conditions.size(); ++j) {
      const TTarnexScanSearchCondition* a = i < conditions.size() ? &conditions[i] : nullptr;
      const TTarnexScanSearchCondition* b = j < conditions.size() ? &conditions[j] : nullptr;
      // The lower bound is the one with ConditionDirection < 0, else the second.
      const bool aLow = big.Index->ConditionDirection(a) < 0;
      const size_t lowNo = aLow ? i : j, highNo = aLow ? j : i;
      const TTarnexScanSearchCondition* lower = aLow ? a : b;
      const TTarnexScanSearchCondition* upper = aLow ? b : a;
      const uint8_t* lowKey = lower != nullptr ? keys[lowNo].data() : nullptr;
      const uint8_t* highKey = upper != nullptr ? keys[highNo].data() : nullptr;
      const int64_t expected = big.Index->EstimateRangeCount(Session, a, b, count);
      EXPECT_EQ(estimate(lower, lowKey, upper, highKey), expected) << i << " " << j;
      // Passing nil keys makes BoundPlace build each key itself; the result must not differ.
      EXPECT_EQ(estimate(lower, nullptr, upper, nullptr), expected) << i << " " << j;
      nonZero += expected > 0;
    }
  EXPECT_GT(nonZero, 20);
  double place = 0;
  // Bound 7 is Equal 5000, which no value meets, so it has no place.
  EXPECT_FALSE(big.Index->BoundPlace(Session, &conditions[7], keys[7].data(), true, place));
  // No lower bound places the range at the tree's first entry, position 0.
  EXPECT_TRUE(big.Index->BoundPlace(Session, nullptr, nullptr, true, place));
  EXPECT_EQ(place, 0.0);
}

TEST_F(RangeTest, PathsCompareInIndexOrder) {
  std::vector<TTarnexKeyPath> paths(Model.size());
  // Every ninth record gets a path; ComparePaths must order paths as Model orders their records.
  for (size_t k = 0; k < Model.size(); k += 9) {
    const TTarnexRecordID id = RID(Model[k].second);
    ASSERT_TRUE(Table->Index->LocateEntry(Session, id, paths[k], Table->Stored(id)));
  }
  for (size_t a = 0; a < Model.size(); a += 9)
    for (size_t b = 0; b < Model.size(); b += 27)
      EXPECT_EQ(Table->Index->ComparePaths(&paths[a], &paths[b]), a < b ? -1 : (a > b ? 1 : 0));
  // A depth of at least two lets the test cut the path short and alter its second level.
  ASSERT_GE(paths[0].Depth, 2);
  TTarnexKeyPath shallow = paths[0];
  shallow.Depth = 1;
  ExpectEngineError([&] { Table->Index->ComparePaths(&paths[0], &shallow); }, 20051, "Invalid index key path");
  TTarnexKeyPath other = paths[0];
  other.Levels[1].PageNo += 1000;
  ExpectEngineError([&] { Table->Index->ComparePaths(&paths[0], &other); }, 20052, "Invalid index key path");
  // A nil first argument raises 10384 and a nil second argument raises 10385.
  ExpectEngineError([&] { Table->Index->ComparePaths(nullptr, &other); }, 10384, "Nil pointer occured");
  ExpectEngineError([&] { Table->Index->ComparePaths(&other, nullptr); }, 10385, "Nil pointer occured");
  TTarnexKeyPath empty;
  // A default-built path has no position: Next raises 20069 and PathRecordID raises 20068.
  ExpectEngineError([&] { Table->Index->Next(Session, empty); }, 20069, "Index error: invalid position");
  ExpectEngineError([&] { Table->Index->PathRecordID(Session, empty); }, 20068, "Index error: invalid position");
}

TEST_F(BTreeTest, UpdateKeyMovesOnlyChangedKeys) {
  TTestTable t({{"s", FT::Varchar, 10}}, {Col("s", false, true)});
  const TTarnexRecordID a = t.Insert({Text("abc")});
  const TTarnexRecordID b = t.Insert({Text("m")});
  // Equal under the column's collation: nothing is written, the stored key bytes stay.
  const auto changed = t.Record({Text("ABC")});
  t.Index->UpdateKey(Session, t.Stored(a), changed.data(), a);
  EXPECT_EQ(t.Pages.DirtyPageCount(Session), 0);
  const TRawPage leaf = t.Page(t.Index->RootPageNo());
  // "abc" sorts before "m", so it is entry 0; its text starts one byte into the entry and still
  // reads "abc".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf.Entry(0) + 1)), "abc");
  // The store is brought in line by hand, so the next Update passes "ABC" as the old key.
  t.Store->UpdateRecord(const_cast<uint8_t*>(changed.data()), a, Session);
  // A changed key moves the entry.
  t.Update(a, {Text("z")});
  EXPECT_EQ(t.Walk(), (std::vector<int32_t>{b.PageNo, a.PageNo}));
  // The old key "q" is not in the index, so UpdateKey raises 20027.
  ExpectEngineError([&] { t.Index->UpdateKey(Session, t.Record({Text("q")}).data(), t.Stored(a), a); }, 20027,
                    "Index error: cannot delete entry. Entry not found");
  // The key "m" exists, but under b's RecordID, not a's, so the delete finds no entry.
  ExpectEngineError([&] { t.Index->DeleteKey(Session, t.Record({Text("m")}).data(), a); }, 20027,
                    "Index error: cannot delete entry. Entry not found");
  // Failed operations change nothing.
  EXPECT_EQ(t.Pages.DirtyPageCount(Session), 0);
  EXPECT_EQ(t.Walk(), (std::vector<int32_t>{b.PageNo, a.PageNo}));
}

TEST_F(BTreeTest, UniquenessForUpdateAndRecordKeyComparison) {
  TTestTable t({{"a", FT::Integer}, {"b", FT::Varchar, 10}}, {Col("a"), Col("b", true, true)}, true);
  t.Insert({Int(1), Text("x")});
  t.Insert({Int(2), Text("y")});
  const auto x1 = t.Record({Int(1), Text("X")});
  const auto y1 = t.Record({Int(1), Text("y")});
  const auto y2 = t.Record({Int(2), Text("Y")});
  // The arguments are old record, then new record. Keeping (1, x) is allowed, and (1, y) is a new
  // key, but (2, Y) equals the stored (2, y) once case is ignored.
  EXPECT_TRUE(t.Index->IsKeyUniqueForUpdate(Session, x1.data(), x1.data()));
  EXPECT_TRUE(t.Index->IsKeyUniqueForUpdate(Session, x1.data(), y1.data()));
  EXPECT_FALSE(t.Index->IsKeyUniqueForUpdate(Session, x1.data(), y2.data()));
  struct Case {
    const std::vector<uint8_t>* a;
    const std::vector<uint8_t>* b;
    int32_t columns;
    int32_t expected;
  };
  // b is descending: "y" sorts before "x".
  const Case cases[] = {{&x1, &y1, 1, 0}, {&x1, &y1, 2, 1}, {&y1, &x1, 2, -1},
                        {&x1, &y2, 1, -1}, {&y2, &x1, 2, 1}, {&y2, &y2, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(t.Index->CompareRecordKeys(c.a->data(), c.b->data(), c.columns), c.expected);
}

TEST_F(BTreeTest, TextKeysCompareAsTheCollation) {
  const std::pair<const char*, const char*> pairs[] = {
      {"abc", "ABC"}, {"abc", "abc"}, {"a b", "a-b"}, {"Moth", "moth "}, {"", "a"},
      {"Webbing clothes moth", "webbing Clothes Moth"}, {"\xe9t\xe9", "ete"}, {"x1", "X10"}};
  for (bool caseInsensitive : {false, true}) {
    for (bool descending : {false, true}) {
      TTestTable t({{"s", FT::Varchar, 30}}, {Col("s", descending, caseInsensitive)}, false, false);
      t.Index->OpenIndex(t.Def);
      for (const auto& [a, b] : pairs) {
        // The expected sign comes from the platform's CompareStringA with string sort, adding
        // ignore-case for a case-insensitive column, and is negated for a descending one.
        const int c = CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | (caseInsensitive ? NORM_IGNORECASE : 0), a,
                                     -1, b, -1);
        const int32_t expected = (c == CSTR_LESS_THAN ? -1 : (c == CSTR_GREATER_THAN ? 1 : 0)) * (descending ? -1 : 1);
        EXPECT_EQ(t.Index->CompareRecordKeys(t.Record({Text(a)}).data(), t.Record({Text(b)}).data(), 1), expected)
            << a << " / " << b << " ci=" << caseInsensitive;
      }
    }
  }
}

TEST_F(BTreeTest, CreateIndexOverExistingRecordsAndDropIndex) {
  // create is false, so 400 records are stored before any index exists, and CreateIndex must build
  // the tree from the store's records.
  TTestTable t({{"v", FT::Integer}}, {Col("v")}, false, false);
  std::mt19937 rng(9);
  std::vector<std::pair<int, int32_t>> model;
  for (int i = 0; i < 400; ++i) {
    const int v = static_cast<int>(rng() % 1000);
    model.push_back({v, t.AddStored({Int(v)}).PageNo});
  }
  t.CreateIndex();
  ASSERT_NE(t.Def.RootPageNo, -1);
  // CreateIndex has written the root page number into Def, and the index's own definition agrees
  // with it.
  EXPECT_EQ(t.Def.RootPageNo, t.Index->IndexDef().RootPageNo);
  std::sort(model.begin(), model.end());
  std::vector<int32_t> expected;
  for (const auto& m : model) expected.push_back(m.second);
  EXPECT_EQ(t.Walk(), expected);
  EXPECT_GT(t.Pages.GetPageCount(), 1);
  t.Index->DropIndex(Session);
  t.Pages.CommitSession(Session);
  EXPECT_EQ(t.Index->RootPageNo(), -1);
  // DropIndex frees every page of the tree, and the root becomes -1.
  EXPECT_EQ(t.Pages.GetPageCount(), 0);
  // The next key starts a new tree.
  t.Insert({Int(1)});
  // The next insert allocates a single page, a new root leaf.
  EXPECT_EQ(t.Pages.GetPageCount(), 1);
}

TEST_F(BTreeTest, IntegrityCheckFindsDamage) {
  for (int32_t code : {20028, 20029, 20031, 20033, 20034, 20032}) {
    TTestTable t({{"v", FT::Integer}}, {Col("v")});
    // 2000 ascending integers give a root node with at least three children. The patches touch
    // root entry 1 or that entry's child leaf; an integer key begins one byte into its entry.
    for (int i = 0; i < 2000; ++i) t.Insert({Int(i)});
    t.Index->CheckIntegrity(Session);
    const int32_t rootNo = t.Index->RootPageNo();
    const TRawPage root = t.Page(rootNo);
    ASSERT_GE(root.EntryCount, 3);
    const int32_t leafNo = root.Child(1);
    const TRawPage leaf = t.Page(leafNo);
    // Byte offset of root entry 1: the 18-byte header plus one node entry.
    const int32_t nodeEntry = 18 + root.EntrySize();  // root entry 1
    const int32_t big = 1000000;
    const int32_t bogus = 7777;
    switch (code) {
      case 20028:  // a leaf key above its successor
        t.Patch(leafNo, 18 + 1, &big, 4);
        break;
      case 20029:  // a node key above its successor
        t.Patch(rootNo, nodeEntry + 1, &big, 4);
        break;
      case 20031:  // a separator above its child's first entry
        // Copies the key of the leaf's second entry into the separator above it, so the separator
        // is greater than the leaf's first entry.
        t.Patch(rootNo, nodeEntry + 1, &leaf.Bytes[18 + leaf.EntrySize() + 1], 4);
        break;
      case 20033:  // a child's previous link wrong
        t.Patch(leafNo, 2, &bogus, 4);
        break;
      case 20034:  // a child's next link wrong
        t.Patch(leafNo, 6, &bogus, 4);
        break;
      case 20032:  // a child pointing back at the root
        // Overwrites the child page number of root entry 1 with the root's own page number.
        t.Patch(rootNo, nodeEntry + root.KeySize, &rootNo, 4);
        break;
    }
    try {
      t.Index->CheckIntegrity(Session);
      ADD_FAILURE() << "no error for " << code;
    } catch (const ETarnexException& e) {
      EXPECT_EQ(e.NativeErrorCode(), code);
      // Code 20032 has its own message, 20033 and 20034 share one, and the rest share a plain one.
      const std::string text = code == 20032 ? "Index integrity violated. Circular links. PageNo="
                               : code >= 20033 ? "Index integrity violated. Invlaid leaf link. PageNo="
                                               : "Index integrity violated. PageNo=";
      EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text);
    }
    // Restore a tree the destructor can free.
    if (code == 20032) t.Patch(rootNo, nodeEntry + root.KeySize, &leafNo, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Randomized runs against a sorted model

struct TModelRow {
  std::optional<std::string> s;  // case-insensitive, ascending
  std::optional<int> n;          // descending
};

// Index order of the model: s ascending ignoring case (nulls first), n descending (nulls
// last), then RecordID. Texts are ASCII letters, where the collation's order is the order of
// the lower-cased bytes.
bool ModelLess(const TModelRow& a, int32_t ra, const TModelRow& b, int32_t rb) {
  auto fold = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // A null s comes before any text: a null a against a text b gives true.
  if (a.s.has_value() != b.s.has_value()) return !a.s.has_value();
  if (a.s) {
    const std::string fa = fold(*a.s), fb = fold(*b.s);
    if (fa != fb) return fa < fb;
  }
  // A null n comes last: a having n while b has none gives true.
  if (a.n.has_value() != b.n.has_value()) return a.n.has_value();
  // n is descending, so the larger value comes first.
  if (a.n && *a.n != *b.n) return *a.n > *b.n;
  return ra < rb;
}

TEST_F(BTreeTest, RandomizedAgainstSortedModel) {
  for (unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    // The last seed keeps the tree in a temporary page manager whose pages beyond the eighth
    // live in its file.
    std::unique_ptr<TTarnexPageManager> pages;
    if (seed == 16u) pages = std::make_unique<TTarnexTemporaryPageManager>(8);
    // The constant third column only widens the key, so that the tree grows three levels deep.
    TTestTable t({{"id", FT::Integer}, {"s", FT::Varchar, 6}, {"n", FT::SmallInt}, {"pad", FT::Varchar, 150}},
                 {Col("s", false, true), Col("n", true), Col("pad")}, false, true, std::move(pages));
    std::mt19937 rng(seed);
    std::map<int32_t, TModelRow> rows;
    // About one in ten texts is null, and likewise for n. A text is 1 to 3 letters drawn from six
    // that fold to three, so many keys are equal under the collation. n ranges over -3 to 3.
    auto randomRow = [&] {
      TModelRow r;
      if (rng() % 10 != 0) {
        static const char letters[] = "aAbBcC";
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < len; ++i) s += letters[rng() % 6];
        r.s = s;
      }
      if (rng() % 10 != 0) r.n = static_cast<int>(rng() % 7) - 3;
      return r;
    };
    auto values = [](const TModelRow& r) {
      // id is always 0 and pad always "p", so only s and n (and then RecordID) decide the order.
      return std::vector<TValue>{Int(0), r.s ? Text(*r.s) : Null(), r.n ? Int(*r.n) : Null(), Text("p")};
    };
    int32_t deepest = 0;
    for (int batch = 0; batch < 20; ++batch) {
      for (int op = 0; op < 250; ++op) {
        const unsigned kind = rng() % 4;
        // Kinds 0 and 1 insert, 2 deletes and 3 updates; during the first six batches kind 2 also
        // inserts, so the tree grows before deletions start. An empty model always inserts.
        if (rows.empty() || kind <= 1 || (batch < 6 && kind == 2)) {
          const TModelRow r = randomRow();
          rows[t.Insert(values(r)).PageNo] = r;
        } else {
          auto it = rows.begin();
          std::advance(it, rng() % rows.size());
          if (kind == 2) {
            t.Delete(RID(it->first));
            rows.erase(it);
          } else {
            const TModelRow r = randomRow();
            t.Update(RID(it->first), values(r));
            it->second = r;
          }
        }
      }
      std::vector<std::pair<TModelRow, int32_t>> model;
      for (const auto& [slot, row] : rows) model.push_back({row, slot});
      std::sort(model.begin(), model.end(),
                [](const auto& a, const auto& b) { return ModelLess(a.first, a.second, b.first, b.second); });
      std::vector<int32_t> expected;
      for (const auto& m : model) expected.push_back(m.second);
      // After each batch of 250 operations the walk in both directions must match the sorted
      // model, the tree must pass its check and sampled record numbers must match positions.
      ASSERT_EQ(t.Walk(), expected) << "seed " << seed << " batch " << batch;
      ASSERT_EQ(t.WalkBack(), std::vector<int32_t>(expected.rbegin(), expected.rend()));
      t.Index->CheckIntegrity(Session);
      TTarnexKeyPath path;
      // The deepest path seen over all batches must reach three levels, per the check after the
      // loop.
      if (t.Index->First(Session, path)) deepest = std::max(deepest, path.Depth);
      // Every 37th record's number must equal its model position plus one.
      for (size_t k = 0; k < expected.size(); k += 37) {
        const TTarnexRecordID id = RID(expected[k]);
        ASSERT_EQ(t.Index->GetRecNo(Session, id, nullptr, t.Stored(id)), static_cast<int64_t>(k) + 1);
      }
    }
    EXPECT_GE(deepest, 3);
    // Emptying the tree in random order keeps it consistent to the end.
    std::vector<int32_t> slots;
    for (const auto& [slot, row] : rows) slots.push_back(slot);
    std::shuffle(slots.begin(), slots.end(), rng);
    for (size_t k = 0; k < slots.size(); ++k) {
      t.Delete(RID(slots[k]));
      // The tree is checked on deletions 0, 200, 400 and so on, and once more when empty.
      if (k % 200 == 0) t.Index->CheckIntegrity(Session);
    }
    EXPECT_TRUE(t.Walk().empty());
    t.Index->CheckIntegrity(Session);
  }
}

}  // namespace
