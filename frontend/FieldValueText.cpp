/*
 * Masks a non-empty secret; a null or empty value gives empty text.
 */
#include "frontend/FieldValueText.h"

const char* shownFieldValue(const char* value, bool secret)
{
    if (!value || !value[0]) return "";
    return secret ? KeptSecretMark : value;
}
