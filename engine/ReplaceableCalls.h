// The one mechanism behind the engine's replaceable tables of system calls
// (the script actions' file calls, the uninstallation's, the variables'):
// the table in use is the system's own until a test puts another in its
// place to make a call fail or to point it elsewhere.
#pragma once

// Table: the struct of function pointers; System: the system's own table.
template <class Table, const Table& (*System)() noexcept>
class ReplaceableCalls {
public:
    // The table in use.
    static const Table& current() noexcept { return replaced != nullptr ? *replaced : System(); }
    // Puts the table in place; null restores the system's own. Returns the
    // table in use before. Not guarded: call it only while no installer
    // runs.
    static const Table* replace(const Table* calls) noexcept
    {
        const Table* previous = &current();
        replaced = calls;
        return previous;
    }

private:
    static inline const Table* replaced = nullptr;
};
