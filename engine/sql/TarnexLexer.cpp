// Tokenising of SQL scripts and filter texts, the reserved-word table, and the parameters.
#include "engine/sql/TarnexLexer.h"

#include <cstring>
#include <unordered_map>

#include "engine/access/TarnexCompression.h"
#include "engine/storage/TarnexExcept.h"
#include "engine/storage/TarnexExceptConsts.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Names.h"

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

void TTarnexSQLParam::SaveToStream(TTarnexStream& stream) const {
  uint8_t length[4];
  int32_t n = static_cast<int32_t>(Name.size());
  std::memcpy(length, &n, 4);
  WriteExact(length, 4, stream, 10187);
  if (n > 0) WriteExact(Name.data(), n, stream, 10188);
  TTarnexVariant::SaveToStream(stream);
}

void TTarnexSQLParam::LoadFromStream(TTarnexStream& stream) {
  uint8_t length[4];
  ReadExact(length, 4, stream, 10189);
  int32_t n = 0;
  std::memcpy(&n, length, 4);
  // A length is accepted only if it is from 0 up to the bytes left after the four length bytes.
  // For example, at position 10 in a 14-byte stream, n = 6 exceeds the 4 bytes remaining and
  // raises 10190 with {10, 14, 6, 4}. A negative n reports 0 bytes available.
  int64_t position = stream.Position(), size = stream.Size();
  if (n < 0 || n > size - position) {
    // A damaged length: reported as the short read it would become, before allocating.
    throw ETarnexException(10190, TarnexConsts::SShortRead,
                           {position, size, n, static_cast<int64_t>(n < 0 ? 0 : size - position)});
  }
  // The name is read into a local and stored only after the value has loaded, so if the value's
  // load throws, Name keeps its old text.
  std::string name(static_cast<size_t>(n), '\0');
  if (n > 0) ReadExact(name.data(), n, stream, 10190);
  TTarnexVariant::LoadFromStream(stream);
  Name = std::move(name);
}

// When other is a plain TTarnexVariant, only the value changes and Name keeps what it had.
void TTarnexSQLParam::Assign(const TTarnexVariant& other, bool copy) {
  TTarnexVariant::Assign(other, copy);
  if (const auto* param = dynamic_cast<const TTarnexSQLParam*>(&other)) {
    if (param != this) Name = param->Name;
  }
}

// Returns a pointer into the owned list; it stays valid until Clear or the list's destruction,
// because the unique_ptr targets do not move when the vector grows.
TTarnexSQLParam* TTarnexSQLParams::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw ERangeError();
  return Items_[static_cast<size_t>(index)].get();
}

TTarnexSQLParam* TTarnexSQLParams::AddParam() {
  Items_.push_back(std::make_unique<TTarnexSQLParam>());
  return Items_.back().get();
}

void TTarnexSQLParams::Clear() { Items_.clear(); }

// Linear scan in order of addition, so when two parameters share a name ignoring case, the earlier
// one wins.
TTarnexSQLParam* TTarnexSQLParams::FindParam(const std::string& name) const {
  for (const auto& item : Items_)
    if (SameName(item->Name, name)) return item.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Token kinds and reserved words
// ---------------------------------------------------------------------------------------------

const char* TokenTypeName(TTokenType type) {
  // Indexed by the enum's numeric value, so this list must keep the enum's order; a value beyond
  // it names "tktNone".
  static const char* const names[] = {
      "tktNone", "tktString", "tktQuotedString", "tktBracketedString", "tktInt", "tktFloat",
      "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot",
  };
  auto i = static_cast<size_t>(type);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "tktNone";
}

// Expanded from the same X-macro as TTarnexReservedWordNumber, so entry i is the text of word
// number i.
const char* const ReservedWords[ReservedWordCount] = {
#define TARNEX_RESERVED_WORD_TEXT(name, text) text,
    TARNEX_RESERVED_WORDS(TARNEX_RESERVED_WORD_TEXT)
#undef TARNEX_RESERVED_WORD_TEXT
};

int16_t FindReservedWord(const std::string& text) {
  // Built once, on the first call, by a function-local static initialiser; maps each upper-case
  // text to its number.
  static const std::unordered_map<std::string, int16_t> table = [] {
    std::unordered_map<std::string, int16_t> m;
    for (int16_t i = 0; i < ReservedWordCount; ++i) m.emplace(ReservedWords[i], i);
    return m;
  }();
  // The longest text in the table is 24 characters, so a longer word cannot match and skips the
  // upper-casing. An empty text is not a word either.
  if (text.empty() || text.size() > 32) return NoReservedWord;
  // The lookup is by locale upper-casing: "lower" and "Lower" both find rwLOWER.
  auto it = table.find(AnsiUpperCase(text));
  return it == table.end() ? NoReservedWord : it->second;
}

// ---------------------------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only these four count as blanks; any other control character starts or continues a word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The scan of one command: position, line and column, the open token and the checks.
class TCommandScanner {
public:
  // Line_ and Column_ restart at 1 from position, which is why token positions count per command.
  TCommandScanner(const std::string& text, int32_t position, TTarnexSQLParams* params, std::vector<TToken>& tokens)
      : Text_(text), Length_(static_cast<int32_t>(text.size())), Pos_(position), Params_(params), Tokens_(tokens) {}

  // Tokenises up to and including the ';' that ends the command (or the end of the text).
  void Run() {
    while (Pos_ < Length_) {
      char c = Text_[Pos_];
      // A NUL would end the text for whatever reads it as a C string (a literal cut short).
      if (c == '\0')
        throw ETarnexException(30455, "Invalid character (NUL) found at line %d, column %d", {Line_, Column_});
      // An open string swallows everything up to its closing delimiter, including ';' and comment
      // markers. So a missing quote runs to the end of the text and is then reported by Check.
      if (InString_) {
        ScanStringChar(c);
        continue;
      }
      // The end position is taken at the ';' itself, before stepping past it, so tktNone tokens
      // read past the end point at the ';'.
      if (c == ';') {
        FinishOpen();
        EndLine_ = Line_;
        EndColumn_ = Column_;
        Advance();
        Check();
        return;
      }
      if (c == '-' && Peek(1) == '-') {
        FinishOpen();
        while (Pos_ < Length_ && Text_[Pos_] != '\n') Advance();
        if (Pos_ < Length_) Advance();  // the line feed belongs to the comment
        continue;
      }
      if (c == '/' && Peek(1) == '*') {
        FinishOpen();
        const int32_t line = Line_, column = Column_;
        Advance();
        Advance();
        while (Pos_ < Length_ && !(Text_[Pos_] == '*' && Peek(1) == '/')) Advance();
        if (Pos_ >= Length_)
          throw ETarnexException(30454, "Unterminated comment starting at line %d, column %d", {line, column});
        Advance();
        Advance();
        continue;
      }
      if (IsBlank(c)) {
        FinishOpen();
        Advance();
        continue;
      }
      // Otherwise c either starts a fresh token or breaks the open one, as decided by
      // StartsNewToken.
      if (!Open_ || StartsNewToken(c)) {
        FinishOpen();
        StartToken(c);
        continue;
      }
      AppendToOpen(c);
    }
    // With no ';', the end position is just past the last character.
    FinishOpen();
    EndLine_ = Line_;
    EndColumn_ = Column_;
    Check();
  }

  int32_t Position() const { return Pos_; }
  int32_t EndLine() const { return EndLine_; }
  int32_t EndColumn() const { return EndColumn_; }

private:
  char Peek(int32_t ahead) const { return Pos_ + ahead < Length_ ? Text_[Pos_ + ahead] : '\0'; }

  void Advance() {
    char c = Text_[Pos_++];
    if (c == '\n') {
      ++Line_;
      Column_ = 1;
    } else if (c != '\r') {
      ++Column_;
    }
  }

  void ScanStringChar(char c) {
    // Close_ is ']' for bracketed strings, so "[a]]b]" yields a]b and 'it''s' yields it's.
    if (c == Close_) {
      if (Peek(1) == Close_) {  // a doubled delimiter stands for one
        Current_.Text += c;
        Advance();
        Advance();
        return;
      }
      Advance();
      InString_ = false;
      // A finished string bypasses FinishOpen, so quoted or bracketed text never becomes a
      // reserved word or a parameter.
      Tokens_.push_back(std::move(Current_));
      Current_ = TToken();
      return;
    }
    Current_.Text += c;
    Advance();
  }

  // With a token open: whether c starts the next token.
  bool StartsNewToken(char c) const {
    // Operator, parenthesis, comma and ':' characters always split, so "a:b" gives a word a and
    // then a parameter b.
    if (std::strchr("><=(),/*:|", c) != nullptr) return true;
    TTokenType kind = Current_.TokenType;
    // A lone '.' continues only into digits (".5"). Anything else leaves it a dot token, as in
    // "t.col" giving t, ., col.
    if (kind == TTokenType::tktDot) return !IsDigit(c);
    if (c == '.') return kind != TTokenType::tktInt;
    // A sign splits a word ("a-b") and splits a number, except directly after an exponent letter.
    // So "1e-5" stays one token, while "1-5" gives 1, -, 5.
    if (c == '+' || c == '-') {
      if (kind == TTokenType::tktString) return true;
      if (kind == TTokenType::tktInt) {
        char previous = Current_.Text.empty() ? '\0' : Current_.Text.back();
        return previous != 'E' && previous != 'e';
      }
    }
    return false;
  }

  void Begin(TTokenType kind, char c) {
    Current_ = TToken();
    Current_.TokenType = kind;
    Current_.Text.assign(1, c);
    Current_.LineNum = Line_;
    Current_.ColumnNum = Column_;
  }

  void Finished() {
    Tokens_.push_back(std::move(Current_));
    Current_ = TToken();
    Open_ = false;
  }

  void StartToken(char c) {
    switch (c) {
      // The delimiter is dropped from Text, but LineNum/ColumnNum keep the opening character's
      // position for 30061.
      case '\'': case '"': case '[':
        Begin(TTokenType::tktQuotedString, c);
        if (c == '[') Current_.TokenType = TTokenType::tktBracketedString;
        Current_.Text.clear();
        Close_ = c == '[' ? ']' : c;
        InString_ = true;
        Advance();
        return;
      case '(':
        Begin(TTokenType::tktLeftParenthesis, c);
        // Depth is only compared with zero at the end of the command by Check; ')' may take it
        // negative meanwhile.
        ++Depth_;
        OpenLine_ = Line_;
        OpenColumn_ = Column_;
        Advance();
        Finished();
        return;
      case ')':
        Begin(TTokenType::tktRightParenthesis, c);
        --Depth_;
        CloseLine_ = Line_;
        CloseColumn_ = Column_;
        Advance();
        Finished();
        return;
      case ',':
        Begin(TTokenType::tktComma, c);
        Advance();
        Finished();
        return;
      // Left open so that following digits can turn it into a number.
      case '.':
        Begin(TTokenType::tktDot, c);
        Open_ = true;
        Advance();
        return;
      default:
        break;
    }
    if (IsDigit(c)) {
      Begin(TTokenType::tktInt, c);
      Open_ = true;
      Advance();
      return;
    }
    // Every other character starts a word. Single-character operators close at once, so "-5" gives
    // "-" and then 5.
    Begin(TTokenType::tktString, c);
    Advance();
    switch (c) {
      case '-': case '+': case '*': case '/': case '=':
        Finished();
        return;
      case '|':
        // Peek(0) is the character after the one just consumed: "||", "<=", "<>" and ">=" become
        // one token.
        if (Peek(0) == '|') TakeNext();
        Finished();
        return;
      case '<':
        if (Peek(0) == '=' || Peek(0) == '>') TakeNext();
        Finished();
        return;
      case '>':
        if (Peek(0) == '=') TakeNext();
        Finished();
        return;
      default:
        // Words, including a ':' parameter marker, stay open until a blank, ';', comment or
        // breaking character.
        Open_ = true;
        return;
    }
  }

  void TakeNext() {
    Current_.Text += Text_[Pos_];
    Advance();
  }

  void AppendToOpen(char c) {
    if (Current_.TokenType == TTokenType::tktInt) {
      // Example: in "12abc", 'a' reaches here with a tktInt open and raises 30062 naming 'a'.
      if (!IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' && c != '-')
        throw ETarnexException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                               {std::string(1, c), Line_, Column_});
    } else if (Current_.TokenType == TTokenType::tktDot) {
      Current_.TokenType = TTokenType::tktInt;  // ".5"
    }
    Current_.Text += c;
    Advance();
  }

  void FinishOpen() {
    if (!Open_) return;
    Open_ = false;
    TToken& t = Current_;
    if (t.TokenType == TTokenType::tktInt) {
      // A number holding '.', 'E' or 'e' becomes tktFloat: "1e+5" and ".5" both do.
      if (t.Text.find_first_of(".Ee") != std::string::npos) t.TokenType = TTokenType::tktFloat;
    } else if (t.TokenType == TTokenType::tktString) {
      if (t.Text[0] == ':') {
        std::string name = t.Text.substr(1);
        // The parameter is looked up, and its value copied, now; a later change to the parameter
        // is not seen by this token. With no Params_, every ':name' raises 30358.
        const TTarnexSQLParam* param = Params_ ? Params_->FindParam(name) : nullptr;
        if (param == nullptr) throw ETarnexException(30358, "Value for parameter '%s' not found", {name});
        auto value = std::make_shared<TTarnexVariant>();
        value->Assign(*param, true);
        t.TokenType = TTokenType::tktParameter;
        t.Text = std::move(name);
        t.ParamValue = std::move(value);
      } else {
        int16_t word = FindReservedWord(t.Text);
        if (word != NoReservedWord) {
          t.TokenType = TTokenType::tktReservedWord;
          t.ReservedWord = word;
        }
      }
    }
    Tokens_.push_back(std::move(t));
    Current_ = TToken();
  }

  // Open parentheses are reported before stray ones, and both before an unterminated string.
  void Check() const {
    if (Depth_ > 0)
      throw ETarnexException(30059, "Missing symbol ')' at line %d, column %d", {OpenLine_, OpenColumn_});
    if (Depth_ < 0)
      throw ETarnexException(30060, "Unexpected symbol ')' found at line %d, column %d", {CloseLine_, CloseColumn_});
    if (InString_)
      throw ETarnexException(30061, "Unterminated string at line %d, column %d",
                             {Current_.LineNum, Current_.ColumnNum});
  }

  const std::string& Text_;
  int32_t Length_;
  int32_t Pos_;
  TTarnexSQLParams* Params_;
  std::vector<TToken>& Tokens_;
  int32_t Line_ = 1;
  int32_t Column_ = 1;
  TToken Current_;          // the open token, or the open quoted / bracketed string
  bool Open_ = false;       // Current_ is an open word, number or dot
  bool InString_ = false;   // Current_ is a quoted or bracketed string still open
  char Close_ = '\0';       // the character that closes the open string
  int32_t Depth_ = 0;       // parenthesis depth
  int32_t OpenLine_ = 0, OpenColumn_ = 0;    // the last '('
  int32_t CloseLine_ = 0, CloseColumn_ = 0;  // the last ')'
  int32_t EndLine_ = 1, EndColumn_ = 1;
};

}  // namespace

// Script_ is a std::string member, so the script is copied and the caller's string need not
// outlive the lexer.
TTarnexLexer::TTarnexLexer(const std::string& script, TTarnexSQLParams* params)
    : Script_(script), Params_(params), Length_(static_cast<int32_t>(script.size())) {}

bool TTarnexLexer::GetNextCommand() {
  Command_ = TSQLCommand();
  // CommandNo_ advances even when the script is already exhausted.
  ++CommandNo_;
  if (Exhausted_) return false;
  try {
    TokeniseCommand();
  } catch (...) {
    Command_ = TSQLCommand();
    Exhausted_ = true;
    throw;
  }
  // "select 1;" takes two calls: the second scans the empty remainder, finds no token and ends the
  // script.
  if (Command_.TokenCount == 0) Exhausted_ = true;
  return Command_.TokenCount > 0;
}

// EndLine_/EndColumn_ are left alone, so reads past the new tokens still point where the original
// text ended.
void TTarnexLexer::ReplaceCommandTokens(std::vector<TToken> tokens) {
  Command_.Tokens = std::move(tokens);
  Command_.TokenCount = static_cast<int32_t>(Command_.Tokens.size());
  Command_.CurrentToken = 0;
}

void TTarnexLexer::TokeniseCommand() {
  // The scanner appends into Command_.Tokens, which GetNextCommand has just emptied.
  TCommandScanner scanner(Script_, Position_, Params_, Command_.Tokens);
  scanner.Run();
  Position_ = scanner.Position();
  EndLine_ = scanner.EndLine();
  EndColumn_ = scanner.EndColumn();
  Command_.TokenCount = static_cast<int32_t>(Command_.Tokens.size());
  Command_.CurrentToken = 0;
}

namespace {

bool TokenAt(const TSQLCommand& command, int32_t n, int32_t endLine, int32_t endColumn, TToken& token) {
  if (n >= 0 && n < command.TokenCount) {
    // Copying shares ParamValue through the shared_ptr rather than copying the value.
    token = command.Tokens[static_cast<size_t>(n)];
    return true;
  }
  token = TToken();
  token.LineNum = endLine;
  token.ColumnNum = endColumn;
  return false;
}

}  // namespace

bool TTarnexLexer::GetCurrentToken(TToken& token) const {
  return TokenAt(Command_, Command_.CurrentToken, EndLine_, EndColumn_, token);
}

bool TTarnexLexer::GetNextToken(TToken& token) {
  bool found = TokenAt(Command_, Command_.CurrentToken + 1, EndLine_, EndColumn_, token);
  // The current number grows even past the end, so repeated calls keep returning tktNone until
  // SetCurrentTokenNo steps back.
  ++Command_.CurrentToken;
  return found;
}

bool TTarnexLexer::LookAhead(TToken& token) const {
  return TokenAt(Command_, Command_.CurrentToken + 1, EndLine_, EndColumn_, token);
}

bool TTarnexLexer::IsReservedWord(const TToken& token, int16_t word) {
  if (token.TokenType != TTokenType::tktReservedWord) return false;
  return word == NoReservedWord || token.ReservedWord == word;
}
