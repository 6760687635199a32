// What the data-changing statements share when they write into their table: a value parsed
// from the statement, the table component a statement opens on its table (or the table its
// internal SELECT serves live, freed with that SELECT), and the rule that puts one value into
// one field.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/TarnexSQLCommand.h"

class TTarnexTable;       // TarnexMain.h
class TTarnexSQLSelect;   // TarnexSQLSelect.h
class TTarnexExpression;  // TarnexExpressions.h
class TTarnexVariant;     // TarnexVariant.h
class TField;             // platform/db/DBFields.h

// One value expression parsed at the lexer's current token (the lexer is left after it), with
// the owner's database, session, parameters and query context. Nothing that parses as a value:
// 30357 "Error parsing parameter '%s' at line %d, column %d" at that token; the expression
// parser's own errors otherwise.
std::unique_ptr<TTarnexExpression> ParseStatementValue(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);

// UPDATE and DELETE choose their rows with WHERE alone: from token `first` on, a reserved
// ORDER, GROUP, HAVING, UNION, EXCEPT, INTERSECT or MINUS outside parentheses raises 30450
// "Unexpected token '%s' found at line %d, column %d" at it (their internal SELECT would
// otherwise accept the clause and change only some of the rows).
void RefuseSelectClauses(const std::vector<TToken>& tokens, size_t first);

// A new, closed table component for tableName in the owner's session: in the "MEMORY"
// database when memory (MEMORY written in the statement, or the query's in-memory flag when
// the caller folds it in), else in the owner's database. Owned by the caller, who frees it on
// every exit.
std::unique_ptr<TTarnexTable> NewStatementTable(const TTarnexSQLCommandOwner& owner, const std::string& tableName,
                                                bool memory);

// The base table an executed SELECT serves directly (a live result: a table operator reading
// its base table, which changes through it), else nil (a copied, read-only result).
TTarnexTable* LiveResultTable(const TTarnexSQLSelect& select);

// Frees a statement's internal SELECT when it goes out of scope, on every exit: its operator
// tree holds the table open (and its scratch tables), and a SELECT runs only once.
class TTarnexSelectRelease {
public:
  explicit TTarnexSelectRelease(std::unique_ptr<TTarnexSQLSelect>& select) : Select_(select) {}
  ~TTarnexSelectRelease();
  TTarnexSelectRelease(const TTarnexSelectRelease&) = delete;
  TTarnexSelectRelease& operator=(const TTarnexSelectRelease&) = delete;

private:
  std::unique_ptr<TTarnexSQLSelect>& Select_;  // not owned: the statement's member
};

// Lets the engine's not-null constraints judge nulls in table (open): the data set's own
// required-field check, which would refuse them first without a native code, is switched off.
void LeaveNullChecksToEngine(TTarnexTable& table);

// Writes value into field (of an editing data set) by the field's kind: a null value clears
// it; date, time and date-time fields take the value's date, time and date-time, time stamps
// its date-time; large integers its 64-bit integer; BLOB and graphic fields its bytes through a
// writing BLOB stream; memo and formatted memo fields its text (an empty text clears); every
// other field the value as a platform variant, converted by the field itself. The field's own
// conversion errors propagate.
void AssignFieldValue(TField& field, const TTarnexVariant& value);
