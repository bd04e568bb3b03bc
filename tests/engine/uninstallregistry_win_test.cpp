// The uninstall pass over REGVAL and REGKEY records against the real
// registry: a record that the registry refuses fails the pass and is named
// in the error list; a value or key that is gone already counts as undone.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/UninstallTestSupport.h"

// A registry record whose undo the registry refuses is named and fails the
// pass; a value or key that is gone already counts as undone.
TEST(UninstallRegistry, RecordsThatCannotBeUndoneFailThePassAndGoneOnesAreUndone)
{
    ScratchFolder folder{"uninstall-registry"};
    struct Case {
        std::string record;
        int32_t result;
        const char* named;  // in the error list; null: nothing
    };
    const Case cases[] = {
        {record(RecordRegVal, {"HKEY_NOWHERE", "Software\\KxGone", "V"}), -1,
         "FAILED to undo the registry value record HKEY_NOWHERE Software\\KxGone V"},
        {record(RecordRegKey, {"1", "HKEY_NOWHERE", "Software\\KxGone"}), -1,
         "FAILED to undo the registry key record 1 HKEY_NOWHERE Software\\KxGone"},
        {record(RecordRegVal, {"HKEY_CURRENT_USER", "Software\\KxGoneAlready", "V"}), 0, nullptr},
        {record(RecordRegKey, {"1", "HKEY_CURRENT_USER", "Software\\KxGoneAlready"}), 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string log = writeActionLog(folder, "r.log", "", {c.record});
        UninstallInstaller installer;
        installer.parse(log);
        EXPECT_EQ(installer.uninstall(nullptr, false), c.result) << c.record;
        if (c.named == nullptr) {
            EXPECT_EQ(installer.errors.count(), 0) << c.record;
        } else {
            ASSERT_EQ(installer.errors.count(), 1) << c.record;
            EXPECT_EQ(std::string(installer.errors.text(0)), c.named);
        }
    }
}
