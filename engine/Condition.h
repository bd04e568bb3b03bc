// The condition language of the installation script: OR (";") of AND (",")
// of comparisons of strings ('...') or numbers, with parentheses.
//
//   condition  := alternative { ";" alternative }
//   alternative:= comparison { "," comparison }
//   comparison := operand [ ("==" | "=~" | "!=" | "!~" | "<" | "<=" | ">" | ">=") operand ]
//   operand    := "'" text "'" | "(" condition [")"] | decimal | 0x hex | 0 "octal"
//
// Results: 1 true, 0 false, -1 syntax error. Every caller takes a non-zero
// result as true, so a faulty condition holds.
//
// References. A reader may be given a source of references: then a "[" in
// the condition's own text that starts a reference (see
// conditionReferenceStarts) is replaced by the reference's value as the
// reader meets it. Outside a string the value's characters are read as if
// they stood in the text ([COUNT] > 2 compares numbers; an unknown name is
// written back as "[NAME]", which is a syntax error there). Inside a
// quoted operand they are literal characters of the string. Wherever a
// value stands, its "'" characters never open or close a string: only the
// quotes written in the condition do, so a value cannot change the
// structure of the strings ('[USER]' == '' is false for USER = O'Brien).
// Values are never searched for references again (one pass).
//
// The reader allocates nothing: operand texts live on the stack of the
// comparison (1024 bytes each, at most 1023 characters).
#pragma once

#include <cstdint>

enum ConditionResult : int32_t {
    ConditionFalse = 0,
    ConditionTrue = 1,
    ConditionSyntaxError = -1,
    // Operand code only: the operand is a string (its text in the buffer).
    ConditionOperandString = -2
};

// The buffer of one string operand; longer strings are read to their
// closing quote and keep their first 1023 characters.
constexpr int32_t ConditionStringSize = 1024;
// Parentheses nested deeper than this are a syntax error (the reader
// recurses once per level).
constexpr int32_t ConditionMaxNesting = 64;
// The room for one substituted value (a variable value of 1559 characters,
// or a written-back "[NAME]" of a 1023-character name).
constexpr int32_t ConditionValueSize = 1560;

// Whether the "[" at text starts a reference: the next character is "$",
// "/", "?", "_", a digit or an ASCII letter. False for a null text or when
// text does not point at "[".
bool conditionReferenceStarts(const char* text);

// Where a reader gets the values of references.
class ConditionReferences {
public:
    // The text that replaces the reference whose name is name[0..length)
    // (the text between "[" and the next "]", or the end of the condition;
    // not terminated), written into buffer (size bytes, always terminated).
    // Returns the number of characters written.
    virtual int32_t substitute(const char* name, int32_t length, char* buffer, int32_t size) = 0;

protected:
    ~ConditionReferences() = default;
};

// One evaluation: the text, the position in it, the value of the reference
// being read. Not copyable; one thread.
class ConditionReader {
public:
    // references null: the text is taken as it stands ("[" is an ordinary
    // character). Reading starts at position (0 or more, within the text).
    ConditionReader(const char* text, int32_t position, ConditionReferences* references);
    ConditionReader(const ConditionReader&) = delete;
    ConditionReader& operator=(const ConditionReader&) = delete;

    // The condition list from the current position: 1, 0 or -1. Stops at the
    // first character that is not part of it (")", the end, anything that
    // does not begin with "," or ";" after a complete comparison). Every
    // comparison is read, also once the result is decided, so a syntax
    // error anywhere gives -1.
    int32_t evalConditionList();
    // One comparison: 1 or 0 for a comparison; for a lone operand its value
    // (a number, 0 or 1 for a parenthesised condition, ConditionOperandString
    // for a string, which counts as true); -1 for a syntax error: "!" or "="
    // not followed by "=" or "~", a missing second operand, "=~"/"!~" on a
    // number, a string compared with a number.
    int32_t evalComparison();
    // One operand: a number 0..2147483647, ConditionOperandString with the
    // text in buffer (size bytes, at most size - 1 characters kept), or -1.
    // Numbers: "1".."9" start a decimal number (a value above 2147483647 is
    // -1); "0x"/"0X" a hexadecimal one (all hex digits consumed, the first
    // eight converted, above 0x7FFFFFFF gives 2147483647, none gives 0); any
    // other "0" a base-8 number whose digits are 0-9 taken at face value
    // ("010" = 8, "09" = 9, "019" = 17; above 2147483647 is -1). A string
    // runs to the closing quote or the end of the text. Anything else (a
    // letter, "-", a double quote, the end, a quote from a value) is -1.
    int32_t evalPrimary(char* buffer, int32_t size);

    // The position in the text of the next character not consumed (past
    // the whole reference while its value is being read).
    int32_t position() const { return cursor; }

private:
    char peek(bool* fromValue);
    char peek() { return peek(nullptr); }
    void advance();
    void skipBlanks();
    void substituteReference();
    int32_t readString(char* buffer, int32_t size);
    int32_t readDecimal();
    int32_t readHexadecimal();
    int32_t readOctal();
    int32_t readParenthesised();
    int32_t readOperator(int32_t* op);

    const char* source;
    int32_t cursor;
    ConditionReferences* resolver;
    int32_t depth;
    int32_t valueLength;
    int32_t valuePosition;
    char valueText[ConditionValueSize];
};

// The condition language over a text taken as it stands: 1, 0 or -1.
// A null text is -1 (the evaluator's callers treat a null or empty text as
// true before they get here).
int32_t evaluateConditionText(const char* text);
