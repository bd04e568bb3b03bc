// SecretText: the texts that no log line and no front-end output may show,
// kept for the whole process: the values of password-field variables, which
// the variable manager registers whenever such a variable gets a value (from
// the script, a configuration file, a -VARIABLE_ option or an answer).
// maskSecretTexts writes "***" in place of each of them; the log console does
// it for every line it writes, and the console front end for every text it
// prints.
//
// A text of MaskAnywhereLength bytes or more is masked wherever it occurs;
// a shorter one only where it stands as a word of its own (no
// letter, digit or byte of a multi-byte character right before or after
// it), so that a one-character code does not turn every digit of a log into
// "***". Where two registered texts start at the same place the longer one
// is masked. A text is never forgotten during the run: an earlier value of
// the variable may still stand in what is logged later.
//
// Thread-safe: a worker logs while the main thread registers an answer.
#pragma once

#include <cstdint>

#include "foundation/RefString.h"

// What stands in the place of a secret.
constexpr const char* SecretMask = "***";
// The length from which a secret is masked inside a word too.
constexpr int32_t MaskAnywhereLength = 4;

// Registers a text; a null or empty text and one already registered are
// ignored. False only when memory runs out (the text is then not kept).
bool registerSecretText(const char* text);
// Whether any text is registered (a quick test before maskSecretTexts).
bool anySecretText();
// The number of places where text holds a registered secret; when there are
// any, *masked receives the text with "***" in each place (a null RefString
// when memory ran out: the caller then shows nothing of the text). 0 leaves
// *masked as it was.
int32_t maskSecretTexts(const char* text, RefString* masked);
// Forgets every registered text (for tests).
void forgetSecretTexts();
