// What a front end may show of a field's current or default value, on the
// console and on a graphical page alike. A password field's value is never
// shown, wherever it came from (a -VARIABLE_ option, the script's default, a
// configuration file, an earlier pass over the page): a mark stands in its
// place to tell that a value is kept, the same mark whatever the value, so
// that not even its length shows.
#pragma once

// The mark in place of a password field's value.
constexpr const char* KeptSecretMark = "****";

// The text to show for a field's value: the value itself, or for a secret
// (password) field the mark; the empty text when there is no value.
const char* shownFieldValue(const char* value, bool secret);
