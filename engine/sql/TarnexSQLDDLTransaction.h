// The transaction statements: accepted, and they change nothing (every change is final when
// its statement returns).
//
//   START TRANSACTION      (10846 "SQL token expected, but '%s' found at line %d, column %d"
//                           when TRANSACTION is missing)
//   COMMIT [NOFLUSH]
//   ROLLBACK
#pragma once

#include "engine/sql/TarnexSQLCommand.h"

class TTarnexStartTransaction : public TTarnexSQLCommand {
public:
  // Parses at the lexer's current token (the word START).
  TTarnexStartTransaction(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  void Execute() override {}
};

class TTarnexCommit : public TTarnexSQLCommand {
public:
  // Parses at the lexer's current token (the word COMMIT).
  TTarnexCommit(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  void Execute() override {}

  bool NoFlush = false;  // NOFLUSH was written
};

class TTarnexRollback : public TTarnexSQLCommand {
public:
  // Parses at the lexer's current token (the word ROLLBACK).
  TTarnexRollback(TTarnexLexer& lexer, const TTarnexSQLCommandOwner& owner);
  void Execute() override {}
};
