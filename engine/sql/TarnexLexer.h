// The SQL lexer: cuts an SQL script (or a dataset filter text) into commands at ';' and each
// command into tokens, resolving ':name' parameters to copies of their values while it reads.
// Also the named parameters of an SQL text (TTarnexSQLParam, TTarnexSQLParams).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/TarnexVariant.h"

class TTarnexStream;

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

// A named value of an SQL statement.
class TTarnexSQLParam : public TTarnexVariant {
public:
  explicit TTarnexSQLParam(TTarnexDataType dataType = TTarnexDataType::Unknown) : TTarnexVariant(dataType) {}

  // Stream form: the name's length (int32, little-endian), the name's bytes, then the value in
  // the value stream form. Short transfers raise 10187 / 10188 (writing length / name) and
  // 10189 / 10190 (reading); a negative length, or one beyond the bytes the stream still
  // holds, raises 10190 (the short read of the name) before anything is allocated.
  void LoadFromStream(TTarnexStream& stream) override;
  void SaveToStream(TTarnexStream& stream) const override;
  // Copies the value (as TTarnexVariant::Assign) and, when other is a TTarnexSQLParam, its Name.
  void Assign(const TTarnexVariant& other, bool copy) override;

  std::string Name;  // compared ignoring case (locale upper-casing)
};

// The ordered parameters of an SQL text; owns them.
class TTarnexSQLParams {
public:
  TTarnexSQLParams() = default;
  TTarnexSQLParams(const TTarnexSQLParams&) = delete;
  TTarnexSQLParams& operator=(const TTarnexSQLParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  // The parameter at index (not owned by the caller); ERangeError outside 0..Count()-1.
  TTarnexSQLParam* Items(int32_t index) const;
  // Appends a new empty (untyped, null, unnamed) parameter and returns it.
  TTarnexSQLParam* AddParam();
  void Clear();  // frees every parameter
  // The first parameter whose name equals `name` ignoring case (locale upper-casing), or nil.
  TTarnexSQLParam* FindParam(const std::string& name) const;

private:
  std::vector<std::unique_ptr<TTarnexSQLParam>> Items_;  // owned, in order of addition
};

// ---------------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------------

// Token kinds (stored as a byte; keep the order).
enum class TTokenType : uint8_t {
  tktNone,              // no token: what reading past the end gives
  tktString,            // a word or an operator
  tktQuotedString,      // between single quotes or between double quotes
  tktBracketedString,   // between square brackets
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,         // ':name'; Text is the name without the colon
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot,
};
// The kind's name as written above ("tktNone", "tktString", ...), for messages.
const char* TokenTypeName(TTokenType type);

// The reserved-word table, one entry per word in number order: X(name, text), the number being
// the entry's position (rwname) and the text the word as written (END-EXEC is rwEND_EXEC).
#define TARNEX_RESERVED_WORDS(X) \
  X(ABSOLUTE, "ABSOLUTE") X(ACTION, "ACTION") X(ADD, "ADD") X(ALL, "ALL") X(ALLOCATE, "ALLOCATE") X(ALTER, "ALTER") \
  X(AND, "AND") X(ANY, "ANY") X(ARE, "ARE") X(AS, "AS") X(ASC, "ASC") X(ASSERTION, "ASSERTION") X(AT, "AT") \
  X(AUTHORIZATION, "AUTHORIZATION") X(AVG, "AVG") X(BEGIN, "BEGIN") X(BETWEEN, "BETWEEN") X(BIT, "BIT") \
  X(BIT_LENGTH, "BIT_LENGTH") X(BOTH, "BOTH") X(BY, "BY") X(CASCADE, "CASCADE") X(CASCADED, "CASCADED") \
  X(CASE, "CASE") X(CAST, "CAST") X(CATALOG, "CATALOG") X(CHAR, "CHAR") X(CHARACTER, "CHARACTER") \
  X(CHAR_LENGTH, "CHAR_LENGTH") X(CHARACTER_LENGTH, "CHARACTER_LENGTH") X(CHECK, "CHECK") X(CLOSE, "CLOSE") \
  X(COALESCE, "COALESCE") X(COLLATE, "COLLATE") X(COLLATION, "COLLATION") X(COLUMN, "COLUMN") X(COMMIT, "COMMIT") \
  X(CONNECT, "CONNECT") X(CONNECTION, "CONNECTION") X(CONSTRAINT, "CONSTRAINT") X(CONSTRAINTS, "CONSTRAINTS") \
  X(CONTINUE, "CONTINUE") X(CONVERT, "CONVERT") X(CORRESPONDING, "CORRESPONDING") X(COUNT, "COUNT") \
  X(CREATE, "CREATE") X(CROSS, "CROSS") X(CURRENT, "CURRENT") X(CURRENT_DATE, "CURRENT_DATE") \
  X(CURRENT_TIME, "CURRENT_TIME") X(CURRENT_TIMESTAMP, "CURRENT_TIMESTAMP") X(CURRENT_USER, "CURRENT_USER") \
  X(CURSOR, "CURSOR") X(DATE, "DATE") X(DAY, "DAY") X(DEALLOCATE, "DEALLOCATE") X(DEC, "DEC") X(DECIMAL, "DECIMAL") \
  X(DECLARE, "DECLARE") X(DEFAULT, "DEFAULT") X(DEFERRABLE, "DEFERRABLE") X(DEFERRED, "DEFERRED") \
  X(DELETE, "DELETE") X(DESC, "DESC") X(DESCRIBE, "DESCRIBE") X(DESCRIPTOR, "DESCRIPTOR") \
  X(DIAGNOSTICS, "DIAGNOSTICS") X(DISCONNECT, "DISCONNECT") X(DISTINCT, "DISTINCT") X(DOMAIN, "DOMAIN") \
  X(DOUBLE, "DOUBLE") X(DROP, "DROP") X(ELSE, "ELSE") X(END, "END") X(END_EXEC, "END-EXEC") X(ESCAPE, "ESCAPE") \
  X(EXCEPT, "EXCEPT") X(EXCEPTION, "EXCEPTION") X(EXEC, "EXEC") X(EXECUTE, "EXECUTE") X(EXISTS, "EXISTS") \
  X(EXTERNAL, "EXTERNAL") X(EXTRACT, "EXTRACT") X(FALSE, "FALSE") X(FETCH, "FETCH") X(FIRST, "FIRST") \
  X(FLOAT, "FLOAT") X(FOR, "FOR") X(FOREIGN, "FOREIGN") X(FOUND, "FOUND") X(FROM, "FROM") X(FULL, "FULL") \
  X(GET, "GET") X(GLOBAL, "GLOBAL") X(GO, "GO") X(GOTO, "GOTO") X(GRANT, "GRANT") X(GROUP, "GROUP") X(HEX, "HEX") \
  X(HAVING, "HAVING") X(HOUR, "HOUR") X(IDENTITY, "IDENTITY") X(IF, "IF") X(IMMEDIATE, "IMMEDIATE") X(IN, "IN") \
  X(INDICATOR, "INDICATOR") X(INITIALLY, "INITIALLY") X(INNER, "INNER") X(INPUT, "INPUT") \
  X(INSENSITIVE, "INSENSITIVE") X(INSERT, "INSERT") X(INT, "INT") X(INTEGER, "INTEGER") X(INTERSECT, "INTERSECT") \
  X(INTERVAL, "INTERVAL") X(INTO, "INTO") X(IS, "IS") X(ISOLATION, "ISOLATION") X(JOIN, "JOIN") X(KEY, "KEY") \
  X(LANGUAGE, "LANGUAGE") X(LAST, "LAST") X(LEADING, "LEADING") X(LEFT, "LEFT") X(LEVEL, "LEVEL") X(LIKE, "LIKE") \
  X(LOCAL, "LOCAL") X(LOWER, "LOWER") X(MATCH, "MATCH") X(MAX, "MAX") X(MEMORY, "MEMORY") X(MIME64, "MIME64") \
  X(MIN, "MIN") X(MINUS, "MINUS") X(MINUTE, "MINUTE") X(MODULE, "MODULE") X(MONTH, "MONTH") X(NAMES, "NAMES") \
  X(NATIONAL, "NATIONAL") X(NATURAL, "NATURAL") X(NCHAR, "NCHAR") X(NEXT, "NEXT") X(NO, "NO") X(NOFLUSH, "NOFLUSH") \
  X(NOT, "NOT") X(NULL, "NULL") X(NULLIF, "NULLIF") X(NUMERIC, "NUMERIC") X(OCTET_LENGTH, "OCTET_LENGTH") \
  X(OF, "OF") X(ON, "ON") X(ONLY, "ONLY") X(OPEN, "OPEN") X(OPTION, "OPTION") X(OR, "OR") X(ORDER, "ORDER") \
  X(OUTER, "OUTER") X(OUTPUT, "OUTPUT") X(OVERLAPS, "OVERLAPS") X(PAD, "PAD") X(PARTIAL, "PARTIAL") \
  X(POSITION, "POSITION") X(PRECISION, "PRECISION") X(PREPARE, "PREPARE") X(PRESERVE, "PRESERVE") \
  X(PRIMARY, "PRIMARY") X(PRIOR, "PRIOR") X(PRIVILEGES, "PRIVILEGES") X(PROCEDURE, "PROCEDURE") X(PUBLIC, "PUBLIC") \
  X(READ, "READ") X(REAL, "REAL") X(REFERENCES, "REFERENCES") X(RELATIVE, "RELATIVE") X(RESTRICT, "RESTRICT") \
  X(REVOKE, "REVOKE") X(RIGHT, "RIGHT") X(ROLLBACK, "ROLLBACK") X(ROWS, "ROWS") X(SCHEMA, "SCHEMA") \
  X(SCROLL, "SCROLL") X(SECOND, "SECOND") X(SECTION, "SECTION") X(SELECT, "SELECT") X(SESSION, "SESSION") \
  X(SESSION_USER, "SESSION_USER") X(SET, "SET") X(SIZE, "SIZE") X(SMALLINT, "SMALLINT") X(SOME, "SOME") \
  X(SPACE, "SPACE") X(SQL, "SQL") X(SQLCODE, "SQLCODE") X(SQLERROR, "SQLERROR") X(SQLSTATE, "SQLSTATE") \
  X(START, "START") X(SUBSTRING, "SUBSTRING") X(SUM, "SUM") X(SYSTEM_USER, "SYSTEM_USER") X(TABLE, "TABLE") \
  X(TEMPORARY, "TEMPORARY") X(THEN, "THEN") X(TIME, "TIME") X(TIMESTAMP, "TIMESTAMP") \
  X(TIMEZONE_HOUR, "TIMEZONE_HOUR") X(TIMEZONE_MINUTE, "TIMEZONE_MINUTE") X(TO, "TO") X(TOP, "TOP") \
  X(TRAILING, "TRAILING") X(TRANSACTION, "TRANSACTION") X(TRANSLATE, "TRANSLATE") X(TRANSLATION, "TRANSLATION") \
  X(TRIM, "TRIM") X(TRUE, "TRUE") X(UNION, "UNION") X(UNIQUE, "UNIQUE") X(UNKNOWN, "UNKNOWN") X(UPDATE, "UPDATE") \
  X(UPPER, "UPPER") X(USAGE, "USAGE") X(USER, "USER") X(USING, "USING") X(VALUE, "VALUE") X(VALUES, "VALUES") \
  X(VARCHAR, "VARCHAR") X(VARYING, "VARYING") X(VIEW, "VIEW") X(WHEN, "WHEN") X(WHENEVER, "WHENEVER") \
  X(WHERE, "WHERE") X(WITH, "WITH") X(WORK, "WORK") X(WRITE, "WRITE") X(YEAR, "YEAR") X(ZONE, "ZONE") \
  X(PASSWORD, "PASSWORD") X(BLOBBLOCKSIZE, "BLOBBLOCKSIZE") X(BLOBCOMPRESSIONMODE, "BLOBCOMPRESSIONMODE") \
  X(BLOBCOMPRESSIONALGORITHM, "BLOBCOMPRESSIONALGORITHM") X(LASTAUTOINC, "LASTAUTOINC") X(MODIFY, "MODIFY") \
  X(NEW, "NEW") X(INDEX, "INDEX") X(NOCASE, "NOCASE") X(LTRIM, "LTRIM") X(RTRIM, "RTRIM") X(POS, "POS") \
  X(LENGTH, "LENGTH") X(SYSDATE, "SYSDATE") X(NOW, "NOW") X(TOBLOB, "TOBLOB") X(TODATE, "TODATE") \
  X(TOSTRING, "TOSTRING") X(AUTOINDEXES, "AUTOINDEXES") X(NOAUTOINDEXES, "NOAUTOINDEXES") X(INCREMENT, "INCREMENT") \
  X(LASTVALUE, "LASTVALUE") X(MAXVALUE, "MAXVALUE") X(MINVALUE, "MINVALUE") X(CYCLED, "CYCLED") \
  X(NOMAXVALUE, "NOMAXVALUE") X(NOMINVALUE, "NOMINVALUE") X(NOCYCLED, "NOCYCLED") X(INITIALVALUE, "INITIALVALUE") \
  X(RENAME, "RENAME")

// Numbers of the reserved words.
enum TTarnexReservedWordNumber : int16_t {
#define TARNEX_RESERVED_WORD_NUMBER(name, text) rw##name,
  TARNEX_RESERVED_WORDS(TARNEX_RESERVED_WORD_NUMBER)
#undef TARNEX_RESERVED_WORD_NUMBER
};
constexpr int16_t ReservedWordCount = 265;
static_assert(rwRENAME + 1 == ReservedWordCount, "the reserved-word table has 265 entries");
constexpr int16_t NoReservedWord = 265;  // ReservedWord of every token that is not a reserved word
// The words' texts, by number.
extern const char* const ReservedWords[ReservedWordCount];
// The number of the reserved word `text` upper-cases to, or NoReservedWord.
int16_t FindReservedWord(const std::string& text);

// One token of a command.
struct TToken {
  TTokenType TokenType = TTokenType::tktNone;
  int16_t ReservedWord = NoReservedWord;  // the word's number for tktReservedWord, else 265
  // The text; quoted and bracketed strings without their delimiters and with doubled
  // delimiters collapsed; parameters without the colon.
  std::string Text;
  // tktParameter only: a copy of the parameter's value taken while tokenising, shared by the
  // copies of this token (the lexer hands out copies) and freed with the last of them.
  std::shared_ptr<const TTarnexVariant> ParamValue;
  int32_t LineNum = 0;    // line of the first character, from 1 (counted per command)
  int32_t ColumnNum = 0;  // column of the first character, from 1
};

// The tokens of the current command.
struct TSQLCommand {
  std::vector<TToken> Tokens;  // in text order
  int32_t TokenCount = 0;      // Tokens.size()
  int32_t CurrentToken = 0;    // number of the current token, from 0
};

// ---------------------------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------------------------

// Tokenises one whole command at a time, so parsers can read tokens by number and step back.
// Positions (LineNum, ColumnNum) count from 1 at the first character of each command's scan,
// that is from the character after the previous ';'.
//
// Errors (ETarnexException), raised while a command is tokenised:
//   30062 "Invalid numeric symbol '%s' at line %d, column %d"  a number followed by a letter etc.
//   30358 "Value for parameter '%s' not found"                 ':name' without such a parameter
//   30059 "Missing symbol ')' at line %d, column %d"           at the last '(' of the command
//   30060 "Unexpected symbol ')' found at line %d, column %d"  at the last ')'
//   30061 "Unterminated string at line %d, column %d"          at the opening quote or bracket
//   30454 "Unterminated comment starting at line %d, column %d"  a '/*' without its '*/'
//   30455 "Invalid character (NUL) found at line %d, column %d"  a zero byte anywhere in the text
class TTarnexLexer {
public:
  // script: the text, read by byte position. params: not owned, may be nil (filters); it must
  // outlive the tokenising of every command.
  TTarnexLexer(const std::string& script, TTarnexSQLParams* params);
  TTarnexLexer(const TTarnexLexer&) = delete;
  TTarnexLexer& operator=(const TTarnexLexer&) = delete;

  // Drops the previous command's tokens (and their parameter values), advances CommandNo,
  // tokenises the next command and makes its first token current. False when the command has
  // no token: an empty command (only blanks and comments before ';' or the end) ends the
  // script, and every later call answers false without reading on.
  bool GetNextCommand();
  // Copies the current token; beyond the last token: false and a tktNone token carrying the
  // position where the command's text ended.
  bool GetCurrentToken(TToken& token) const;
  // Copies the token after the current one (or tktNone) and advances the current number by
  // one in either case.
  bool GetNextToken(TToken& token);
  // The token after the current one (or tktNone), without advancing.
  bool LookAhead(TToken& token) const;
  int32_t GetCurrentTokenNo() const { return Command_.CurrentToken; }
  // Makes token number n current (backtracking); numbers beyond the end read as tktNone.
  void SetCurrentTokenNo(int32_t n) { Command_.CurrentToken = n < 0 ? 0 : n; }
  // Replaces the current command's tokens by tokens (a statement rewritten into another one,
  // an UPDATE into its internal SELECT) and makes the first of them current; the position
  // where the command's text ended stays.
  void ReplaceCommandTokens(std::vector<TToken> tokens);
  // True when token is a reserved word with number `word`, or any reserved word when `word`
  // is NoReservedWord (265).
  static bool IsReservedWord(const TToken& token, int16_t word);

  int32_t CommandNo() const { return CommandNo_; }        // -1 before the first command
  const TSQLCommand& Command() const { return Command_; } // the current command
  const std::string& Script() const { return Script_; }
  TTarnexSQLParams* Params() const { return Params_; }     // not owned, may be nil

private:
  void TokeniseCommand();

  std::string Script_;          // the script text
  TTarnexSQLParams* Params_;    // not owned, may be nil
  int32_t Length_;              // bytes of Script_
  int32_t Position_ = 0;        // scan position: just behind the ';' that ended the last command
  int32_t CommandNo_ = -1;      // number of the current command
  bool Exhausted_ = false;      // an empty command ended the script
  TSQLCommand Command_;         // the current command's tokens
  int32_t EndLine_ = 1;         // position where the current command's scan ended (tktNone tokens)
  int32_t EndColumn_ = 1;
};
