// The table-defining statements' shared parse: column definitions and table constraints.
#include "engine/sql/TarnexSQLDDLTable.h"

#include <climits>

#include "engine/access/TarnexCompression.h"
#include "engine/access/TarnexVariant.h"
#include "engine/sql/TarnexExpressions.h"
#include "engine/sql/TarnexSQLInsertValue.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Names.h"

namespace {

// A name not yet in names: base followed by a random number.
std::string GeneratedName(const std::string& base, const std::vector<std::string>& names) {
  // The predicate tells RandomName whether a candidate name is already taken. names is a snapshot,
  // so the caller must push each name it adds into it before drawing the next name; AddKeyIndexes
  // does this after every Add.
  return RandomName(base, [&](const std::string& name) { return InNames(names, name); });
}

// These are the six text and byte types that must carry a size. ParseFieldDef raises 30233 when
// one of them is not followed by '('. Other plain types may still take an optional size.
bool NeedsSize(TTarnexFieldType type) {
  using FT = TTarnexFieldType;
  return type == FT::Char || type == FT::Varchar || type == FT::WideChar || type == FT::WideVarchar ||
         type == FT::Bytes || type == FT::VarBytes;
}

// The auto-increment kind an integer type name chooses for AUTOINC; Unknown for other types.
TTarnexFieldType AutoincKind(TTarnexFieldType integerType) {
  using FT = TTarnexFieldType;
  // Maps each of the seven integer types to its auto-increment counterpart, e.g. SMALLINT gives
  // AutoIncSmallInt. Any other type gives Unknown, which ParseAutoincOptions turns into 30295 (for
  // example for VARCHAR inside AUTOINC( ... )).
  switch (integerType) {
    case FT::ShortInt: return FT::AutoIncShortInt;
    case FT::SmallInt: return FT::AutoIncSmallInt;
    case FT::Integer: return FT::AutoInc;
    case FT::LargeInt: return FT::AutoIncLargeInt;
    case FT::Byte: return FT::AutoIncByte;
    case FT::Word: return FT::AutoIncWord;
    case FT::Cardinal: return FT::AutoIncCardinal;
    default: return FT::Unknown;
  }
}

// Column MINVALUE and MAXVALUE bounds are always held as LargeInt variants, whatever the column's
// own type. The caller owns the variant through the returned unique_ptr.
std::unique_ptr<TTarnexVariant> LargeIntValue(int64_t value) {
  auto variant = std::make_unique<TTarnexVariant>(TTarnexDataType::LargeInt);
  variant->SetAsLargeInt(value);
  return variant;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLFieldDef

TSQLFieldDef::TSQLFieldDef() = default;
// These are defaulted here rather than in the header because the unique_ptr<TTarnexVariant>
// members need TTarnexVariant to be a complete type to be destroyed or move-assigned, and the
// header only forward-declares it.
TSQLFieldDef::~TSQLFieldDef() = default;
TSQLFieldDef::TSQLFieldDef(TSQLFieldDef&&) noexcept = default;
TSQLFieldDef& TSQLFieldDef::operator=(TSQLFieldDef&&) noexcept = default;

void TSQLFieldDef::CopyTo(TTarnexAdvFieldDef& definition) const {
  // Type and size go through SetFieldType together. If only a type is given, the size becomes 0
  // rather than the old size, so a VARCHAR(20) altered to INTEGER loses its 20. If only a size is
  // given, the existing type is kept with the new size.
  if (FieldType.has_value() || Size.has_value())
    definition.SetFieldType(FieldType.value_or(definition.FieldType), Size.value_or(FieldType ? 0 : definition.Size));
  if (Required) definition.Required = *Required;
  // The definition's own variant is assigned from ours rather than replaced. So DEFAULT NULL (a
  // null variant) overwrites an earlier default, while no DEFAULT at all (nullptr) leaves the
  // earlier default untouched.
  if (DefaultValue != nullptr) definition.DefaultValue->Assign(*DefaultValue, true);
  if (AutoincIncrement) definition.AutoincIncrement = *AutoincIncrement;
  if (AutoincInitialValue) definition.AutoincInitialValue = *AutoincInitialValue;
  if (AutoincMinValue) definition.AutoincMinValue = *AutoincMinValue;
  if (AutoincMaxValue) definition.AutoincMaxValue = *AutoincMaxValue;
  if (AutoincCycled) definition.AutoincCycled = *AutoincCycled;
  // This follows the same rule as the default: NOMINVALUE / NOMAXVALUE hold a null variant, which
  // is assigned over an existing bound, while a bound that was not mentioned stays as it was.
  if (MinValue != nullptr) definition.MinValue->Assign(*MinValue, true);
  if (MaxValue != nullptr) definition.MaxValue->Assign(*MaxValue, true);
  if (BlobBlockSize) definition.BlobBlockSize = *BlobBlockSize;
  if (BlobCompressionMode) definition.BlobCompressionMode = *BlobCompressionMode;
  if (BlobCompressionAlgorithm) definition.BlobCompressionAlgorithm = *BlobCompressionAlgorithm;
}

// ---------------------------------------------------------------------------------------------
// Parsing

TTarnexDDLTableManipulation::TTarnexDDLTableManipulation(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner)
    : TTarnexSQLCommand(lexer, owner) {}

TTarnexDDLTableManipulation::~TTarnexDDLTableManipulation() = default;

void TTarnexDDLTableManipulation::ParseTableName(int32_t tableCode) {
  ParseMemoryAndTableName(InMemory, TableName, tableCode);
}

// The sign arrives as its own token, so it is glued back onto the digits before conversion. For
// example, '-' followed by '5' converts "-5" to -5. A second sign, or a sign followed by a
// non-integer, fails with 30236.
int64_t TTarnexDDLTableManipulation::ParseInteger() {
  std::string sign;
  if (IsText("-") || IsText("+")) {
    sign = CurrentToken.Text;
    NextToken();
  }
  if (!IsKind(TTokenType::tktInt)) FoundError(30236, TarnexConsts::SIntegerExpected);
  int64_t value = 0;
  try {
    size_t used = 0;
    value = std::stoll(sign + CurrentToken.Text, &used);
    // This rejects a read that stopped early, where stoll used fewer characters than the text
    // holds. It shares the catch below with stoll's own out_of_range, so a value beyond int64 also
    // ends in 30236, raised at the integer token.
    if (used != sign.size() + CurrentToken.Text.size()) throw std::out_of_range("digits");
  } catch (const std::exception&) {
    FoundError(30236, TarnexConsts::SIntegerExpected);
  }
  NextToken();
  return value;
}

void TTarnexDDLTableManipulation::ParseFieldDef(bool typeRequired) {
  if (!IsName()) FoundError(30228, TarnexConsts::SFieldNameExpected);
  TSQLFieldDef def;
  def.Name = CurrentToken.Text;
  NextToken();
  // A type is looked up only from a string or reserved-word token, so a parenthesis or a number
  // right after the column name counts as no type.
  const TTokenType kind = Current().TokenType;
  const TTarnexFieldType type = kind == TTokenType::tktString || kind == TTokenType::tktReservedWord
                                    ? SQLTypeNameToFieldType(CurrentToken.Text)
                                    : TTarnexFieldType::Unknown;
  // When the type is optional (ALTER COLUMN / MODIFY), an unrecognised word is not consumed.
  // ParseColumnOptions receives it and fails with 30229 unless it is an option word such as NOT or
  // DEFAULT.
  if (type == TTarnexFieldType::Unknown) {
    if (typeRequired) FoundError(30232, "Unknown field type '%s' at line %d, column %d");
  } else {
    def.FieldType = type;
    const std::string typeName = CurrentToken.Text;
    NextToken();
    // DOUBLE PRECISION is two words; the second one is skipped so that it is not read as a column
    // option.
    if (type == TTarnexFieldType::Double && IsWord(rwPRECISION)) NextToken();  // DOUBLE PRECISION
    // This must come before the size branches. A decimal synonym's "(p, s)" would otherwise reach
    // ParseFieldSize, which reads a single integer and then fails at the comma with 30234.
    if (IsDecimalTypeSynonym(typeName)) {
      if (IsKind(TTokenType::tktLeftParenthesis)) SkipPrecisionAndScale();
    } else if (IsAutoIncFieldType(type)) {
      if (IsKind(TTokenType::tktLeftParenthesis)) ParseAutoincOptions(def);
    } else if (NeedsSize(type)) {
      if (!IsKind(TTokenType::tktLeftParenthesis)) FoundError(30233, TarnexConsts::SOpenParenExpected);
      ParseFieldSize(def);
    } else if (IsKind(TTokenType::tktLeftParenthesis)) {
      ParseFieldSize(def);
    }
  }
  // Options are parsed into def before it is moved into FieldDefs. def is not used after the move.
  ParseColumnOptions(def);
  FieldDefs.push_back(std::move(def));
}

void TTarnexDDLTableManipulation::SkipPrecisionAndScale() {
  NextToken();  // (
  // At most two integers are read. "(10)" stops after the first because no comma follows, "(10,
  // 2)" reads both, and "(10, 2, 3)" fails with 30234 at the second comma.
  for (int32_t part = 0; part < 2; ++part) {
    if (!IsKind(TTokenType::tktInt)) FoundError(30235, TarnexConsts::SDecimalConstantExpected);
    NextToken();
    if (part == 1 || !IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30234, ")");
  NextToken();
}

void TTarnexDDLTableManipulation::ParseFieldSize(TSQLFieldDef& def) {
  NextToken();  // (
  if (!IsKind(TTokenType::tktInt)) FoundError(30235, TarnexConsts::SDecimalConstantExpected);
  try {
    // stoi throws for a size beyond the int range, and that is turned into 30235 at the size
    // token. The number is not checked here for sign or zero.
    def.Size = std::stoi(CurrentToken.Text);
  } catch (const std::exception&) {
    FoundError(30235, TarnexConsts::SDecimalConstantExpected);
  }
  NextToken();
  if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(30234, ")");
  NextToken();
}

void TTarnexDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
  NextToken();  // (
  // Options run until ')' and a comma between them is optional, so "(INCREMENT 2 CYCLED)" and
  // "(INCREMENT 2, CYCLED)" parse alike. When the same option is repeated, the later value wins.
  while (!IsKind(TTokenType::tktRightParenthesis)) {
    // tktNone is the end of the command. Without this check an unclosed list would keep failing on
    // the option tests instead of reporting the missing ')'.
    if (IsKind(TTokenType::tktNone)) TokenExpected(30234, ")");
    if (IsKind(TTokenType::tktComma)) {
      NextToken();
    } else if (IsWord(rwINCREMENT)) {
      NextToken();
      def.AutoincIncrement = ParseInteger();
    } else if (IsWord(rwINITIALVALUE)) {
      NextToken();
      def.AutoincInitialValue = ParseInteger();
    } else if (IsWord(rwMINVALUE)) {
      NextToken();
      def.AutoincMinValue = ParseInteger();
    } else if (IsWord(rwNOMINVALUE)) {
      // NOMINVALUE and NOMAXVALUE store explicit values (0 and INT64_MAX), not "unset". CopyTo
      // therefore writes them over whatever the definition held.
      def.AutoincMinValue = 0;
      NextToken();
    } else if (IsWord(rwMAXVALUE)) {
      NextToken();
      def.AutoincMaxValue = ParseInteger();
    } else if (IsWord(rwNOMAXVALUE)) {
      def.AutoincMaxValue = INT64_MAX;
      NextToken();
    } else if (IsWord(rwCYCLED) || IsWord(rwNOCYCLED)) {
      def.AutoincCycled = IsWord(rwCYCLED);
      NextToken();
    } else if (SQLTypeNameToFieldType(CurrentToken.Text) != TTarnexFieldType::Unknown &&
               (IsKind(TTokenType::tktString) || IsKind(TTokenType::tktReservedWord))) {
      // A type name narrows a plain AUTOINC, e.g. AUTOINC(SMALLINT) becomes AutoIncSmallInt. A
      // second type name then fails with 30295 because FieldType is no longer AutoInc. A
      // non-integer name such as VARCHAR fails too, because AutoincKind gives Unknown.
      const TTarnexFieldType kind = AutoincKind(SQLTypeNameToFieldType(CurrentToken.Text));
      if (def.FieldType != TTarnexFieldType::AutoInc || kind == TTarnexFieldType::Unknown)
        FoundError(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
      def.FieldType = kind;
      NextToken();
    } else {
      FoundError(30294, TarnexConsts::SUnexpectedToken);
    }
  }
  // This consumes the ')' that ended the loop, so the caller resumes at the column options.
  NextToken();  // )
}

void TTarnexDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
  // A comma or ')' ends the column and is left for the caller, who uses it to go to the next
  // definition or to close the list. The end of the command ends it too.
  while (!IsKind(TTokenType::tktComma) && !IsKind(TTokenType::tktRightParenthesis) && !IsKind(TTokenType::tktNone)) {
    // NOT NULL and NULL both set Required, so when both are written the one written later wins.
    if (IsWord(rwNOT)) {
      NextToken();
      if (!IsWord(rwNULL)) FoundError(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      def.Required = true;
      NextToken();
    } else if (IsWord(rwNULL)) {
      def.Required = false;
      NextToken();
    } else if (IsWord(rwDEFAULT)) {
      ParseDefault(def);
    } else if (IsWord(rwMINVALUE)) {
      NextToken();
      // A column bound must be an integer literal and is stored as LargeInt. A non-integer, such
      // as 1.5, fails with 30236.
      def.MinValue = LargeIntValue(ParseInteger());
    } else if (IsWord(rwNOMINVALUE)) {
      def.MinValue = std::make_unique<TTarnexVariant>();
      NextToken();
    } else if (IsWord(rwMAXVALUE)) {
      NextToken();
      def.MaxValue = LargeIntValue(ParseInteger());
    } else if (IsWord(rwNOMAXVALUE)) {
      def.MaxValue = std::make_unique<TTarnexVariant>();
      NextToken();
    } else if (IsWord(rwPRIMARY)) {
      def.PrimaryKey = true;
      NextToken();
      if (IsWord(rwKEY)) NextToken();
      // An inline primary key takes the same direction and case words as a key column.
      // AddKeyIndexes later merges these columns with any PRIMARY KEY table constraint.
      ParseKeyColumnWords(def.PrimaryDescending, def.PrimaryCaseInsensitive);
    } else if (IsWord(rwUNIQUE)) {
      def.Unique = true;
      NextToken();
    } else if (IsWord(rwBLOBBLOCKSIZE)) {
      NextToken();
      const int64_t size = ParseInteger();
      // The block size must lie in 1..INT32_MAX, e.g. 0 or -1 gives 30236. The error is reported
      // at the token after the number, because ParseInteger has already moved past it.
      if (size <= 0 || size > INT32_MAX) FoundError(30236, TarnexConsts::SIntegerExpected);
      def.BlobBlockSize = static_cast<int32_t>(size);
    } else if (IsWord(rwBLOBCOMPRESSIONMODE)) {
      NextToken();
      const int64_t mode = ParseInteger();
      // The range 0..255 is checked so that the value fits the uint8_t field without wrapping.
      if (mode < 0 || mode > 255) FoundError(30236, TarnexConsts::SIntegerExpected);
      def.BlobCompressionMode = static_cast<uint8_t>(mode);
    } else if (IsWord(rwBLOBCOMPRESSIONALGORITHM)) {
      NextToken();
      // The algorithm name is read from whatever token is current, of any kind, and that one token
      // is consumed.
      def.BlobCompressionAlgorithm = static_cast<uint8_t>(AlgorithmByName(CurrentToken.Text));
      NextToken();
    } else {
      FoundError(30229, TarnexConsts::SCloseOrCommaExpected);
    }
  }
}

void TTarnexDDLTableManipulation::ParseDefault(TSQLFieldDef& def) {
  // The duplicate is detected before DEFAULT is consumed, so the error is about the column rather
  // than about the token that follows.
  if (def.DefaultValue != nullptr)
    throw ETarnexException(30299, "default value for column '%s' declared twice", {def.Name});
  NextToken();  // DEFAULT
  // DEFAULT NULL stores a null variant, which is different from nullptr (no DEFAULT). CopyTo
  // relies on that difference.
  if (IsWord(rwNULL)) {
    def.DefaultValue = std::make_unique<TTarnexVariant>();
    NextToken();
    return;
  }
  // The value is parsed as an expression and evaluated once, here at parse time. Only the
  // resulting constant is kept, and the expression is dropped at the end of this function.
  std::unique_ptr<TTarnexExpression> value = ParseStatementValue(Lexer, Owner_);
  auto result = std::make_unique<TTarnexVariant>();
  result->Assign(value->GetValue(true), true);
  // The value is converted to the column's data type only when the type is known and the value is
  // not null. An untyped ALTER COLUMN keeps the value as evaluated.
  if (def.FieldType.has_value() && !result->IsNull()) result->ConvertTo(FieldTypeToDataType(*def.FieldType));
  def.DefaultValue = std::move(result);
  // This re-reads the lexer's current token after the value parser has advanced the shared lexer,
  // so the option loop continues from the right place.
  Current();
}

bool TTarnexDDLTableManipulation::AtTableConstraint() { return IsWord(rwPRIMARY) || IsWord(rwFOREIGN); }

void TTarnexDDLTableManipulation::ParseTableConstraint() {
  if (IsWord(rwFOREIGN)) {
    ParseForeignKey();
    return;
  }
  NextToken();  // PRIMARY
  if (IsWord(rwKEY)) NextToken();
  // An optional constraint name comes before the column list, as in PRIMARY KEY pk (a). Without a
  // name the '(' is left for ParseKeyColumns.
  if (IsName() && !IsKind(TTokenType::tktLeftParenthesis)) {
    PrimaryKeyName = CurrentToken.Text;
    NextToken();
  }
  // A later PRIMARY KEY constraint replaces the columns of an earlier one rather than adding to
  // them.
  PrimaryKey = ParseKeyColumns(30237, 30238);
}

std::vector<TSQLKeyColumn> TTarnexDDLTableManipulation::ParseKeyColumns(int32_t openCode, int32_t closeCode) {
  if (!IsKind(TTokenType::tktLeftParenthesis)) TokenExpected(openCode, "(");
  NextToken();
  std::vector<TSQLKeyColumn> columns;
  // At least one column is required. A trailing comma, as in "(a, )", fails with 30228 at the ')'.
  for (;;) {
    if (!IsName()) FoundError(30228, TarnexConsts::SFieldNameExpected);
    TSQLKeyColumn column;
    column.Name = CurrentToken.Text;
    NextToken();
    ParseKeyColumnWords(column.Descending, column.CaseInsensitive);
    columns.push_back(column);
    if (!IsKind(TTokenType::tktComma)) break;
    NextToken();
  }
  if (!IsKind(TTokenType::tktRightParenthesis)) TokenExpected(closeCode, ")");
  NextToken();
  return columns;
}

void TTarnexDDLTableManipulation::ParseForeignKey() {
  NextToken();  // FOREIGN
  if (!IsWord(rwKEY)) TokenExpected(30239, "KEY");
  NextToken();
  TTarnexForeignKeyDef key;
  if (IsName() && !IsKind(TTokenType::tktLeftParenthesis)) {
    key.Name = CurrentToken.Text;
    NextToken();
  }
  // Key columns are joined with ';', e.g. (a, b) gives "a;b". Any ASC/DESC/CASE words are accepted
  // but dropped, because only the names are kept.
  for (const TSQLKeyColumn& column : ParseKeyColumns(30237, 30238))
    key.FieldNames += (key.FieldNames.empty() ? "" : ";") + column.Name;
  if (!IsWord(rwREFERENCES)) TokenExpected(30240, "REFERENCES");
  NextToken();
  if (!IsName()) FoundError(30241, TarnexConsts::STableNameExpected);
  key.ReferenceTableName = CurrentToken.Text;
  NextToken();
  if (IsWord(rwMATCH)) {
    NextToken();
    if (IsWord(rwFULL)) key.MatchType = TTarnexMatchType::Full;
    else if (IsWord(rwPARTIAL)) key.MatchType = TTarnexMatchType::Partial;
    else TokenExpected(30242, "FULL or PARTIAL");
    NextToken();
  }
  // At most two ON clauses are read. When both are UPDATE (or both DELETE), the later one wins. A
  // third ON is left for the caller.
  for (int32_t clauses = 0; clauses < 2 && IsWord(rwON); ++clauses) {
    NextToken();
    const bool onUpdate = IsWord(rwUPDATE);
    if (!onUpdate && !IsWord(rwDELETE)) TokenExpected(30243, "UPDATE or DELETE");
    NextToken();
    const TTarnexReferentialAction action = ParseAction();
    if (onUpdate) key.UpdateAction = action;
    else key.DeleteAction = action;
  }
  ForeignKeys.push_back(key);
}

TTarnexReferentialAction TTarnexDDLTableManipulation::ParseAction() {
  // Restrict is only the initial value. Every branch below either sets an action or throws.
  TTarnexReferentialAction action = TTarnexReferentialAction::Restrict;
  if (IsWord(rwCASCADE)) {
    action = TTarnexReferentialAction::Cascade;
  } else if (IsWord(rwSET)) {
    NextToken();
    if (IsWord(rwNULL)) action = TTarnexReferentialAction::SetNull;
    else if (IsWord(rwDEFAULT)) action = TTarnexReferentialAction::SetDefault;
    else TokenExpected(30245, "NULL or DEFAULT");
  } else if (IsWord(rwNO)) {
    NextToken();
    if (!IsWord(rwACTION)) TokenExpected(30227, "ACTION");
    action = TTarnexReferentialAction::NoAction;
  } else {
    TokenExpected(30244, "CASCADE or SET NULL or SET DEFAULT or NO ACTION");
  }
  // This consumes the action's last word: CASCADE, NULL or DEFAULT after SET, or ACTION after NO.
  NextToken();
  return action;
}

// ---------------------------------------------------------------------------------------------
// Definitions of a table component

std::unique_ptr<TTarnexTable> TTarnexDDLTableManipulation::NewTable() const {
  // The table is in-memory when MEMORY was written in the statement or when the owning query
  // itself runs in memory.
  return NewStatementTable(Owner_, TableName, InMemory || Owner_.InMemory);
}

void TTarnexDDLTableManipulation::AddKeyIndexes(TIndexDefs& indexes) const {
  std::vector<std::string> existing;
  // Names already in indexes are collected first so that generated names avoid them.
  for (int32_t i = 0; i < indexes.Count(); ++i) existing.push_back(indexes[i].Name());
  // Table-constraint columns come first, then the inline PRIMARY columns in declaration order. For
  // example, PRIMARY KEY (a DESC) plus column b PRIMARY gives fields "a;b", descending "a" and
  // base "C_PK$a$b".
  std::vector<TSQLKeyColumn> key = PrimaryKey;
  for (const TSQLFieldDef& def : FieldDefs)
    if (def.PrimaryKey) key.push_back({def.Name, def.PrimaryDescending, def.PrimaryCaseInsensitive});
  if (!key.empty()) {
    std::string fields, descending, caseInsensitive, base = "C_PK";
    for (const TSQLKeyColumn& column : key) {
      fields += (fields.empty() ? "" : ";") + column.Name;
      if (column.Descending) descending += (descending.empty() ? "" : ";") + column.Name;
      if (column.CaseInsensitive) caseInsensitive += (caseInsensitive.empty() ? "" : ";") + column.Name;
      base += "$" + column.Name;
    }
    // PrimaryKeyName is used exactly as written; only a generated name is drawn against existing.
    const std::string name = PrimaryKeyName.empty() ? GeneratedName(base, existing) : PrimaryKeyName;
    TIndexDef& index = indexes.Add(name, fields, TIndexOptions{TIndexOption::ixPrimary});
    index.SetDescFields(descending);
    index.SetCaseInsFields(caseInsensitive);
    // The primary index's name is recorded so that the unique-index names generated below cannot
    // collide with it.
    existing.push_back(name);
  }
  for (const TSQLFieldDef& def : FieldDefs) {
    if (!def.Unique) continue;
    // Each UNIQUE column gets its own single-column unique index. A column that is both PRIMARY
    // and UNIQUE gets both indexes.
    const std::string name = GeneratedName("C_Unique$" + def.Name, existing);
    indexes.Add(name, def.Name, TIndexOptions{TIndexOption::ixUnique});
    existing.push_back(name);
  }
}
