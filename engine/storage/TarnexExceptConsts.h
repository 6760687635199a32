// The engine's message texts raised at more than one place, named once. The native code stays at
// each raise: the same text carries different codes at different places. Format directives
// follow the run-time Format (%s text, %d number).
#pragma once

namespace TarnexConsts {
// The memory engine raises this text as 10010 when the table has no record manager, 10018 when the
// cursor or its buffer is missing, and 10118 when a non-null BLOB field's handle does not resolve.
inline constexpr const char* SNilPointer = "Nil pointer occured";
// Takes no arguments; the base session raises it as 10888, 10889 and 10890, one code per refused
// operation.
inline constexpr const char* SNotSupported = "Error - operation is not supported";
// Every text here with directives goes through the argument-list ETarnexException constructor:
// arguments that do not fit leave the raw format followed by " Arguments are invalid!" in the
// message.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
// Two numbers: the field number first, the field count second.
inline constexpr const char* SInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr const char* SPageNotReleased = "Not released page is allocated";
inline constexpr const char* SPointerNil = "Pointer is nil";
inline constexpr const char* SCannotDetermineExpressionType = "Cannot determine expression type";
inline constexpr const char* SNotImplementedYet = "Not implemented yet";
// Two numbers: the line, then the column.
inline constexpr const char* SUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr const char* SValueNull = "Value is Null";
inline constexpr const char* SCannotCopyData = "Cannot copy data into new memory";
// Four numbers in order: position, stream size, block size, bytes read.
inline constexpr const char* SShortRead = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
inline constexpr const char* SEmptyFieldList = "Empty field list, item count = %d";
// The two list lengths, first list first.
inline constexpr const char* SDifferentListsLength = "Error - different lists length. L1 = %d, L2 = %d";
inline constexpr const char* SErrorRetreivingRecord = "Error retreiving record";
inline constexpr const char* SIndexErrorInvalidPosition = "Index error: invalid position";
// Two numbers: the slot reached and the slot capacity; the memory record manager raises it as
// 10457 when converting a record number runs past the last slot.
inline constexpr const char* SInvalidBitNo = "Invalid bit no = %d, number of bits = %d";
inline constexpr const char* SZeroStreamBlockSize = "Stream block size = 0 is not allowed";
inline constexpr const char* SUnknownReturnCode = "Unknown return code: %d";
inline constexpr const char* SBlankSQLCommand = "Blank SQL command";
// One text argument, the table name; EmptyTable in the memory engine raises it as 10072 when
// another cursor has the table open.
inline constexpr const char* STableOpenElsewhere = "Cannot delete table '%s'. Table is open by another dataset";
inline constexpr const char* SDataSetReadOnly = "Dataset is in read only mode";
inline constexpr const char* SDecompressedSizeWrong = "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";
// Three arguments: PageNo and PageItemNo as numbers, then the table name; the memory engine raises
// it as 11466 when a record listed for deletion cannot be read.
inline constexpr const char* SCannotLoadRecord = "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'";
inline constexpr const char* SCannotWriteStream = "Error writing to stream";
inline constexpr const char* SInternalIndexError = "Internal index error";
// Three names in order: foreign key, table, missing field.
inline constexpr const char* SForeignKeyFieldMissing = "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist";
inline constexpr const char* SInvalidItemNumber = "Invalid item number - ItemNo = %d, ItemCount = %d";
// The actual size first, then the least size required.
inline constexpr const char* SStreamTooSmall = "Stream size = %d too small. Should be at least = %d";
inline constexpr const char* SSubqueryReturnsNoRows = "Subquery returns no rows";
// The table name, without quotes around it.
inline constexpr const char* STableNotFound = "Table not found, table name = %s";
// The source type name, then the target type name.
inline constexpr const char* SCannotCastFrom = "Cannot cast from '%s' to '%s'";
inline constexpr const char* SCannotCompareIncompatibleDataTypes = "Cannot compare Incompatible DataTypes: '%s' and '%s'";
inline constexpr const char* SIndexExists = "Cannot create index '%s'. Index already exists";
inline constexpr const char* SIndexWithoutFields = "Cannot create table '%s'. No fields defined in index '%s'";
inline constexpr const char* SCannotFindField = "Cannot find field %s";
inline constexpr const char* SCannotFindFieldInTable = "Cannot find field %s in table %s";
inline constexpr const char* SCannotFindIndex = "Cannot find index %s";
inline constexpr const char* SCannotFindIndexField = "Cannot find index field '%s'";
inline constexpr const char* SCannotReadBlock = "Cannot read from stream. ReadSize = %d";
inline constexpr const char* SPageInUse = "Cannot remove used page, pageNo = %d, UseCount = %d";
inline constexpr const char* SCannotRetreiveRecord = "Cannot retreive record";
inline constexpr const char* SReadOnlyStream = "Cannot write to read only stream";
inline constexpr const char* SOrderByColumnNotFound = "Column '%s' from ORDER BY clause not found";
// Two names: the constraint, then the field.
inline constexpr const char* SConstraintNullValue = "Constraint '%s' violated. Value in field '%s' cannot be null";
// The foreign key's name, then the table's.
inline constexpr const char* SForeignKeyViolated = "Constraint foreign key '%s' violated in table '%s'";
inline constexpr const char* SDecompressFailed = "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name %s";
inline constexpr const char* STableNotExclusive = "Error - table '%s' is not opened in exclusive mode";
// Four names in order: foreign key, table, primary key, referenced table.
inline constexpr const char* SForeignKeyPrimaryKeyColumns = "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of columns in referenced table '%s'";
// Three names: foreign key, table, referenced table.
inline constexpr const char* SForeignKeyNoPrimaryKey = "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'";
inline constexpr const char* SCannotCreateTableHandle = "Error creating table handle";
inline constexpr const char* SRepairCannotGetRecord = "Error during table repairing. Cannot get record, PageNo = %d, PageItemNo = %d, talbeName = ";
// Line and column, as in SUnexpectedEnd.
inline constexpr const char* SExpressionTooComplex = "Expression is too complex at line %d, column %d";
inline constexpr const char* SFieldNumberNotFound = "Field #%d not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SIndexErrorInvalidPage = "Index error: invalid page number";
inline constexpr const char* SIndexErrorPageEmpty = "Index error: page is empty";
inline constexpr const char* SInvalidConditionNumber = "Invalid condition number = %d, count = %d";
inline constexpr const char* SInvalidIndexKeyPath = "Invalid index key path";
inline constexpr const char* SPageBufferNil = "Invalid page buffer. Buffer is Nil";
inline constexpr const char* SInvalidPageNumber = "Invalid page number";
// Two numbers: the count asked for, then the limit; DeleteAllRecords raises it as 11311 with the
// record set's count and the table's record count.
inline constexpr const char* SInvalidRecordCount = "Invalid record count = %d. Limit is %d";
// One number, the record size; the memory record manager raises it as 10011 for a size below 1.
inline constexpr const char* SInvalidRecordSize = "Invalid record size = %d";
inline constexpr const char* SInvalidStreamSize = "Invalid stream size = %d. Should be = %d";
inline constexpr const char* SNoSQLStatementAvailable = "No SQL statement available";
inline constexpr const char* SNotNumericArgument = "Not numeric argument in numeric operator '%s'";
inline constexpr const char* SPageNotDirty = "Page is not dirty, pageNo = %d";
// The two parts of a record ID, PageNo first.
inline constexpr const char* SRecordDoesNotExist = "Record does not exist, ID = %d, %d";
// Four arguments: expected token, found token, line, column.
inline constexpr const char* STokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
// One text argument, the database name.
inline constexpr const char* STransactionNotStarted = "Transaction is not started in database '%s'";
inline constexpr const char* SUnsupportedVariantType = "Unsupported Variant Type %s";
}  // namespace TarnexConsts
