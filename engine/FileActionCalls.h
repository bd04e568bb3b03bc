// The file-system calls of the script actions (programs and file actions,
// shortcuts) that the portable engine cannot make itself: existence tests,
// deletions, directory creation, opening a file by name, the textual form
// of an absolute path, the folders that a destructive action never
// removes, why a call failed, and a file's attributes. The Windows build asks the system (FileActionCalls_win.cpp); the
// native build uses the native file system, turning the engine's "\\"
// separators into "/" (FileActionCalls_posix.cpp). Tests replace the table
// to make a call fail.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/ReplaceableCalls.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

struct FileActionCalls {
    // True when the path names an existing file or folder.
    bool (*pathExists)(const char* path);
    // True when the path names an existing folder.
    bool (*isDirectory)(const char* path);
    // Deletes one file: 0, or -1.
    int (*deleteFile)(const char* path);
    // Deletes every file of the folder and its subfolders and the folders
    // left empty, the folder itself included, never following a junction or
    // link: the number of entries found, 0 or -1 when nothing was done.
    int (*deleteTree)(const char* directory);
    // Removes the folder when empty, with each ancestor left empty: the
    // number of folders removed.
    int (*removeEmptyDirectories)(const char* directory);
    // Creates every missing folder of a folder path: 0 with *levels the
    // number created, or -1 (levels then tells those created before).
    int (*createDirectories)(const char* directory, int32_t* levels);
    // fopen by name.
    FILE* (*openFile)(const char* path, const char* mode);
    // True when the text is an absolute path of this system (a drive with
    // its separator or a network share on Windows).
    bool (*isAbsolutePath)(const char* path);
    // Appends the folders that no RemoveFile or RemoveDir may remove, nor
    // any folder above them: the Windows and system folders, the profiles
    // and the user's profile, the program-files and program-data folders.
    void (*protectedFolders)(RefStringArray& out);
    // Creates the file and opens it for writing, only when nothing of that
    // name exists (in one step, so a file that appears meanwhile is never
    // truncated): null when something does or the file cannot be created.
    // One call where a test for the name and an open would look the name
    // up twice.
    FILE* (*createNewFile)(const char* path);
    // Renames a file within its volume (the target must not exist): 0, or -1.
    int (*moveFile)(const char* from, const char* to);
    // True when the path names a folder that holds anything (a file, a
    // folder, a link); false for an empty folder, a file, or a path that
    // cannot be listed.
    bool (*holdsEntries)(const char* directory);
    // Why the last call of this thread that failed on the path failed, in
    // the words of FileFailure (or the system's own text for another
    // cause); asked at once after the failure. Empty when nothing is known.
    RefString (*lastFailure)(const char* path);
    // Forgets the thread's last failure, so that lastFailure after the next
    // call tells of that call only.
    void (*clearFailure)();
    // The path's attributes (FileAttribute bits, KeptFileAttributes only):
    // false when they cannot be read.
    bool (*getAttributes)(const char* path, uint32_t* attributes);
    // Gives the path those attributes (KeptFileAttributes; the others it
    // has stay): false when they cannot be set.
    bool (*setAttributes)(const char* path, uint32_t attributes);
};

// The attributes of a file that the installation keeps for a file it
// overwrites (the values of the Windows attributes).
enum FileAttribute : uint32_t {
    FileAttributeReadOnly = 0x1,
    FileAttributeHidden = 0x2,
    FileAttributeSystem = 0x4,
    FileAttributeArchive = 0x20
};
constexpr uint32_t KeptFileAttributes =
    FileAttributeReadOnly | FileAttributeHidden | FileAttributeSystem | FileAttributeArchive;

// The causes of a failed file operation that lastFailure names in words.
namespace FileFailure {
inline constexpr char InUse[] = "the file is in use by another program";
inline constexpr char DiskFull[] = "there is not enough space on the disk";
inline constexpr char PathTooLong[] = "the path is too long";
inline constexpr char ReadOnly[] = "the file is read-only";
inline constexpr char AccessDenied[] = "access is denied";
inline constexpr char WriteProtected[] = "the disk is write-protected";
}  // namespace FileFailure

// The system's own table.
const FileActionCalls& systemFileActionCalls() noexcept;

// The table in use (the system's own unless a test replaced it).
inline const FileActionCalls& fileActionCalls() noexcept
{
    return ReplaceableCalls<FileActionCalls, systemFileActionCalls>::current();
}
// Replaces the table; null restores the system's own. Returns the previous
// table. Not guarded: call it only while no installer runs.
inline const FileActionCalls* setFileActionCalls(const FileActionCalls* calls) noexcept
{
    return ReplaceableCalls<FileActionCalls, systemFileActionCalls>::replace(calls);
}
