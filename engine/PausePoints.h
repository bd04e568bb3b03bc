// Named points of a run at which a test program may hold the process, so
// that a test can end it there as a crash or a power cut would. The product
// sets no hook: each point is only the test of a null pointer, and nothing
// outside the process (no option, no variable, no file) can make it wait.
// The test programs that want a point link a hook of their own and set it
// before the run starts.
#pragma once

// The points, in the order a run passes them.
namespace PausePoint {
inline constexpr char FileInstalled[] = "file-installed";  // after each file of the copy
inline constexpr char StepDone[] = "install-step-done";    // after each action step
// a file replacement's temporary file made, empty, and named in the run journal
inline constexpr char TemporaryFileMade[] = "temporary-file-made";
inline constexpr char LogCopying[] = "action-log-copying";  // the action log half copied to its place
inline constexpr char LogPlaced[] = "action-log-placed";    // the action log in place, the backup not yet
// the action log and backup file in place, the product not yet registered
inline constexpr char RecordsPlaced[] = "records-placed";
inline constexpr char FileUndone[] = "uninstall-file-undone";  // after each FILE record of an uninstallation
// an uninstallation with every record undone but its folders, the product still
// registered, its action log, backup file, uninstaller and script still there
inline constexpr char Unregistering[] = "uninstall-unregistering";
}  // namespace PausePoint

using PausePointHook = void (*)(const char* point);

// Sets the hook (null: none). Not guarded: call it before any run starts.
void setPausePointHook(PausePointHook hook) noexcept;
// Calls the hook with the point's name when one is set.
void pausePoint(const char* point) noexcept;
