/*
 * Finds the program to run as a command prompt would, then reads its PE headers from disk to learn
 * its kind before anything starts. FindProgram tries the name as given, then with ".exe", and
 * searches PATH only for a name with no drive or folder. ReadProgramKind reads the DOS header, the
 * NT signature, the file header and the optional header's magic at their file offsets.
 * ArchitectureFolder and ProgramKindProblem turn the resulting kind into a folder name or a
 * message.
 */
#include "program_image.h"

#include <windows.h>

#include <vector>

namespace
{

// A dot counts only when no slash or backslash follows it: "dir.v2\tool" has no extension,
// "tool.exe" has one.
bool HasExtension(const std::wstring &name)
{
    size_t dot = name.find_last_of(L'.');
    return dot != std::wstring::npos && name.find_first_of(L"\\/", dot) == std::wstring::npos;
}

// 32768 characters is the longest path the wide functions take; a length that reaches it is the
// size needed, not a path, so it fails.
bool FullPath(const std::wstring &name, std::wstring *path)
{
    WCHAR buffer[32768];
    DWORD length = GetFullPathNameW(name.c_str(), 32768, buffer, nullptr);
    if (!length || length >= 32768)
        return false;
    path->assign(buffer, length);
    return true;
}

// SearchPathW appends ".exe" only to a name without an extension; a match that turns out to be a
// folder is refused.
bool SearchAlong(const std::wstring &folders, const std::wstring &name, std::wstring *path)
{
    WCHAR buffer[32768];
    DWORD length = SearchPathW(folders.c_str(), name.c_str(), L".exe", 32768, buffer, nullptr);
    if (!length || length >= 32768 || !IsFile(buffer))
        return false;
    path->assign(buffer, length);
    return true;
}

// Reads at an absolute offset through OVERLAPPED; a short read, as at the end of a truncated file,
// counts as a failure.
bool ReadAt(HANDLE file, DWORD offset, void *buffer, DWORD size)
{
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, &at) && read == size;
}

} // namespace

bool IsFile(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FindProgram(const std::wstring &name, std::wstring *path)
{
    // The name as given is tried before the name with ".exe", so "tool" wins over "tool.exe" when
    // both exist.
    std::vector<std::wstring> candidates = {name};
    if (!HasExtension(name))
        candidates.push_back(name + L".exe");
    bool bare = name.find_first_of(L"\\/:") == std::wstring::npos;
    for (const std::wstring &candidate : candidates)
        if (IsFile(candidate))
            return FullPath(candidate, path);
    // A name with a drive, slash or backslash is never searched along PATH.
    if (!bare)
        return false;
    WCHAR folders[32768];
    DWORD length = GetEnvironmentVariableW(L"PATH", folders, 32768);
    // An unset PATH, or one longer than the buffer, gives false rather than a truncated search.
    return length && length < 32768 && SearchAlong(folders, name, path);
}

PROGRAM_KIND ReadProgramKind(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Only a missing file or folder is PROGRAM_MISSING; any other error, such as access
        // denied, is PROGRAM_UNREADABLE.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PROGRAM_MISSING
                   : PROGRAM_UNREADABLE;
    }
    IMAGE_DOS_HEADER dos = {};
    IMAGE_FILE_HEADER header = {};
    DWORD signature = 0;
    WORD magic = 0;
    // The chain stops at the first failed read or wrong signature; the magic sits right after the
    // file header and tells PE32 from PE32+.
    bool readable = ReadAt(file, 0, &dos, sizeof(dos)) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
                    dos.e_lfanew > 0 && ReadAt(file, dos.e_lfanew, &signature, sizeof(signature)) &&
                    signature == IMAGE_NT_SIGNATURE &&
                    ReadAt(file, dos.e_lfanew + sizeof(signature), &header, sizeof(header)) &&
                    ReadAt(file, dos.e_lfanew + sizeof(signature) + sizeof(header), &magic,
                           sizeof(magic));
    CloseHandle(file);
    // A DLL, or an image not marked executable, is refused even when its headers are sound.
    if (!readable || (header.Characteristics & IMAGE_FILE_DLL) ||
        !(header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE))
        return PROGRAM_NOT_WINDOWS;
    // Machine and magic must agree: an x86 machine with a PE32+ header falls through to
    // PROGRAM_OTHER_MACHINE.
    if (header.Machine == IMAGE_FILE_MACHINE_I386 && magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return PROGRAM_X86;
    if (header.Machine == IMAGE_FILE_MACHINE_AMD64 && magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return PROGRAM_X64;
    return PROGRAM_OTHER_MACHINE;
}

const char *ArchitectureFolder(PROGRAM_KIND kind)
{
    return kind == PROGRAM_X86 ? "x86" : kind == PROGRAM_X64 ? "x64" : nullptr;
}

const char *ProgramKindProblem(PROGRAM_KIND kind)
{
    switch (kind) {
    case PROGRAM_MISSING:
        return "no such program";
    case PROGRAM_UNREADABLE:
        return "cannot be read";
    case PROGRAM_NOT_WINDOWS:
        return "is not a Windows program";
    case PROGRAM_OTHER_MACHINE:
        return "is a Windows program for a processor other than x86 and x64";
    default:
        return "";
    }
}
