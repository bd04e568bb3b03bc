// The condition language: a recursive-descent reader over the condition's
// text, with references replaced as the reader meets them.
#include "engine/Condition.h"
#include "foundation/StringUtils.h"

#include <cstring>

namespace {

// readOperator produces these codes and orderOf and holds consume them. OpNone marks a lone
// operand, which evalComparison returns before any comparison is made.
enum Operator : int32_t {
    OpNone,
    OpEqual,           // ==
    OpEqualNoCase,     // =~
    OpNotEqual,        // !=
    OpNotEqualNoCase,  // !~
    OpLess,            // <
    OpLessOrEqual,     // <=
    OpGreater,         // >
    OpGreaterOrEqual   // >=
};

// Held in 64 bits so that a number can be multiplied and extended by one more digit before it is
// tested against the limit, without overflowing.
constexpr int64_t MaxNumber = 2147483647;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The loop stops at the first difference or at the end of a, and the last comparison then decides.
// For "ab" and "ABC" it compares the terminator with "c" and gives false.
bool equalNoCase(const char* a, const char* b)
{
    while (*a && lowerAscii(*a) == lowerAscii(*b)) {
        ++a;
        ++b;
    }
    return lowerAscii(*a) == lowerAscii(*b);
}

// The operator's test on the sign of a three-way comparison.
bool holds(int32_t op, int order)
{
    // The case-insensitive operators share the cases of the exact ones because orderOf has already
    // dealt with case.
    switch (op) {
    case OpEqual:
    case OpEqualNoCase:
        return order == 0;
    case OpNotEqual:
    case OpNotEqualNoCase:
        return order != 0;
    case OpLess:
        return order < 0;
    case OpLessOrEqual:
        return order <= 0;
    case OpGreater:
        return order > 0;
    case OpGreaterOrEqual:
        return order >= 0;
    default:
        return false;
    }
}

// -1, 0 or 1 for two operands of the same kind (string texts or numbers);
// the case-insensitive operators only test equality.
int orderOf(int32_t op, int32_t first, const char* firstText, int32_t second, const char* secondText)
{
    // Testing the first operand is enough, since evalComparison has already rejected a string
    // paired with a number.
    if (first != ConditionOperandString) return first < second ? -1 : (first > second ? 1 : 0);
    if (op == OpEqualNoCase || op == OpNotEqualNoCase) return equalNoCase(firstText, secondText) ? 0 : 1;
    int c = std::strcmp(firstText, secondText);  // unsigned bytes, as C specifies
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool conditionReferenceStarts(const char* text)
{
    if (!text || text[0] != '[') return false;
    char c = text[1];
    return c == '$' || c == '/' || c == '?' || c == '_' || isDigit(c) || isAsciiLetter(c);
}

// The text is not copied and must outlive the reader. A null text is read as an empty one, and a
// start position outside the text is moved to its nearer end.
ConditionReader::ConditionReader(const char* text, int32_t position, ConditionReferences* references)
    : source(text ? text : ""), cursor(0), resolver(references), depth(0), valueLength(0), valuePosition(0)
{
    int32_t length = int32_t(std::strlen(source));
    cursor = position < 0 ? 0 : (position > length ? length : position);
    valueText[0] = '\0';
}

char ConditionReader::peek(bool* fromValue)
{
    for (;;) {
        // A pending value is used up before the text behind its reference is looked at. The test
        // for a new reference below sees only the condition's own text, which is what keeps values
        // from being expanded again.
        if (valuePosition < valueLength) {
            if (fromValue) *fromValue = true;
            return valueText[valuePosition];
        }
        const char* at = source + cursor;
        if (resolver && conditionReferenceStarts(at)) {
            substituteReference();
            // Goes round again because the value may be empty, in which case the next character
            // comes from the text or from another reference. The cursor has already moved past
            // this one, so the loop ends.
            continue;
        }
        if (fromValue) *fromValue = false;
        return *at;
    }
}

// Consumes the character that peek just showed, so peek has to come first: it is what replaces a
// reference standing at the cursor. At the end of the text nothing moves.
void ConditionReader::advance()
{
    if (valuePosition < valueLength)
        ++valuePosition;
    else if (source[cursor])
        ++cursor;
}

void ConditionReader::skipBlanks()
{
    for (char c = peek(); c == ' ' || c == '\t'; c = peek()) advance();
}

// The reference at the position becomes the pending value; the position
// moves past its "]" (or to the end of the text).
void ConditionReader::substituteReference()
{
    const char* name = source + cursor + 1;
    const char* close = std::strchr(name, ']');
    int32_t length = close ? int32_t(close - name) : int32_t(std::strlen(name));
    // Counts the "[", the name and the "]" if there is one: "[USER]" moves the cursor by 1 + 4 + 1
    // = 6. Without a "]" it lands on the terminator.
    cursor += 1 + length + (close ? 1 : 0);
    int32_t n = resolver->substitute(name, length, valueText, ConditionValueSize);
    // The count comes from the resolver, so it is forced into the buffer's range before peek uses
    // it as a limit.
    if (n < 0) n = 0;
    if (n > ConditionValueSize - 1) n = ConditionValueSize - 1;
    valueLength = n;
    valuePosition = 0;
}

int32_t ConditionReader::evalConditionList()
{
    bool result = false;
    for (;;) {
        bool all = true;
        for (;;) {
            int32_t value = evalComparison();
            if (value == ConditionSyntaxError) return ConditionSyntaxError;
            // Any non-zero operand counts as true, including the negative code of a lone string.
            // For "1 == 2, 5; 3" the first alternative is false and the second true, so the result
            // is 1.
            all = all && value != 0;
            skipBlanks();
            if (peek() != ',') break;
            advance();
        }
        result = result || all;
        skipBlanks();
        if (peek() != ';') break;
        advance();
    }
    return result ? ConditionTrue : ConditionFalse;
}

// After the first operand: the operator, or OpNone when the next character
// is none (the comparison is then the lone operand). -1 for a malformed one.
int32_t ConditionReader::readOperator(int32_t* op)
{
    skipBlanks();
    char c = peek();
    *op = OpNone;
    if (c == '=' || c == '!') {
        advance();
        // Read through peek like everything else, so part or all of an operator may come from a
        // reference's value.
        char next = peek();
        if (next != '=' && next != '~') return ConditionSyntaxError;
        advance();
        if (c == '=')
            *op = next == '=' ? OpEqual : OpEqualNoCase;
        else
            *op = next == '=' ? OpNotEqual : OpNotEqualNoCase;
    } else if (c == '<' || c == '>') {
        advance();
        bool orEqual = peek() == '=';
        if (orEqual) advance();
        if (c == '<')
            *op = orEqual ? OpLessOrEqual : OpLess;
        else
            *op = orEqual ? OpGreaterOrEqual : OpGreater;
    }
    return 0;
}

int32_t ConditionReader::evalComparison()
{
    // Each nested parenthesis puts another pair of these buffers on the stack, about 2 KB a level,
    // which is why ConditionMaxNesting should not be raised lightly.
    char firstText[ConditionStringSize];
    int32_t first = evalPrimary(firstText, ConditionStringSize);
    if (first == ConditionSyntaxError) return ConditionSyntaxError;
    int32_t op = OpNone;
    if (readOperator(&op) == ConditionSyntaxError) return ConditionSyntaxError;
    // The operand's code is passed on as it is. No character other than blanks was consumed while
    // looking for an operator, so the caller still finds the "," or ")" that follows.
    if (op == OpNone) return first;
    char secondText[ConditionStringSize];
    int32_t second = evalPrimary(secondText, ConditionStringSize);
    if (second == ConditionSyntaxError) return ConditionSyntaxError;
    bool firstIsString = first == ConditionOperandString;
    bool secondIsString = second == ConditionOperandString;
    if (firstIsString != secondIsString) return ConditionSyntaxError;
    if ((op == OpEqualNoCase || op == OpNotEqualNoCase) && !firstIsString) return ConditionSyntaxError;
    return holds(op, orderOf(op, first, firstText, second, secondText)) ? ConditionTrue : ConditionFalse;
}

int32_t ConditionReader::evalPrimary(char* buffer, int32_t size)
{
    // Emptied first, so that a number or a parenthesised condition leaves no stale text behind.
    if (buffer && size > 0) buffer[0] = '\0';
    skipBlanks();
    bool fromValue = false;
    char c = peek(&fromValue);
    if (c == '\'' && !fromValue) return readString(buffer, size);
    if (c == '(') return readParenthesised();
    if (c >= '1' && c <= '9') return readDecimal();
    if (c == '0') {
        advance();
        char x = peek();
        if (x == 'x' || x == 'X') {
            advance();
            return readHexadecimal();
        }
        return readOctal();
    }
    return ConditionSyntaxError;
}

// At the opening quote: the text up to the closing quote of the condition
// (a quote from a value is an ordinary character), cut to size - 1.
int32_t ConditionReader::readString(char* buffer, int32_t size)
{
    advance();
    int32_t n = 0;
    for (;;) {
        bool fromValue = false;
        char c = peek(&fromValue);
        if (!c) break;
        // Advancing before the quote test consumes the closing quote too. Characters beyond the
        // buffer are still read but dropped, so reading resumes after the string and not inside
        // it.
        advance();
        if (c == '\'' && !fromValue) break;
        if (buffer && n < size - 1) buffer[n++] = c;
    }
    if (buffer && size > 0) buffer[n] = '\0';
    return ConditionOperandString;
}

int32_t ConditionReader::readParenthesised()
{
    if (depth >= ConditionMaxNesting) return ConditionSyntaxError;
    advance();
    ++depth;
    int32_t result = evalConditionList();
    // Lowered before the error test so that the level is restored on failure as well.
    --depth;
    if (result == ConditionSyntaxError) return ConditionSyntaxError;
    skipBlanks();
    // The closing parenthesis is optional: it is consumed when present, and "(1 == 1" still gives
    // 1.
    if (peek() == ')') advance();
    return result;
}

int32_t ConditionReader::readDecimal()
{
    int64_t value = 0;
    // evalPrimary only looked at the first digit, so it is still there to be read here. Testing
    // the limit at each digit stops overlong numbers early.
    for (char c = peek(); isDigit(c); c = peek()) {
        value = value * 10 + (c - '0');
        if (value > MaxNumber) return ConditionSyntaxError;
        advance();
    }
    return int32_t(value);
}

// After "0x": every hex digit is consumed, the first eight count.
int32_t ConditionReader::readHexadecimal()
{
    uint32_t value = 0;
    int digits = 0;
    for (int d = hexDigitValue(peek()); d >= 0; d = hexDigitValue(peek())) {
        // Eight digits fill the 32 bits exactly, so further ones are skipped to avoid pushing out
        // the first: "0x123456789" gives 0x12345678.
        if (digits < 8) value = value * 16 + uint32_t(d);
        ++digits;
        advance();
    }
    return value > uint32_t(MaxNumber) ? int32_t(MaxNumber) : int32_t(value);
}

// After a leading "0": digits 0-9 in base 8, each at face value.
int32_t ConditionReader::readOctal()
{
    int64_t value = 0;
    for (char c = peek(); isDigit(c); c = peek()) {
        value = value * 8 + (c - '0');
        if (value > MaxNumber) return ConditionSyntaxError;
        advance();
    }
    return int32_t(value);
}

int32_t evaluateConditionText(const char* text)
{
    if (!text) return ConditionSyntaxError;
    ConditionReader reader(text, 0, nullptr);
    return reader.evalConditionList();
}
