// The console's dialog fields: each asks one question through the input
// provider and writes the answer into the field's installation variable.
// Made for one question and deleted afterwards.
#pragma once

#include <cstdint>

#include "engine/DialogModel.h"

class InputProvider;
class InstallExchangeInfo;

namespace ConsoleInterface {

class ConsoleField {
public:
    virtual ~ConsoleField();
    // 1 when the field was asked, 0 when its Condition skipped it.
    virtual int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) = 0;
};

class DirectoryField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};
class CheckboxField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};
class RadioField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};
class PlainTextField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};
class PasswordField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};
class DiskSpaceField : public ConsoleField {
public:
    int32_t prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer) override;
};

// The console field of a FieldType code (30, 31, 32, 36, 37, 38); null for
// every other code. The caller deletes it.
ConsoleField* makeConsoleField(int32_t fieldType);

}  // namespace ConsoleInterface
