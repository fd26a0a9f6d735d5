/*
 * Keeps one scratch folder, bench-scratch, under a given folder or the program's own, and provides
 * the file helpers the bench uses inside it. MakeScratch must run before Scratch builds any path.
 * RemoveScratch empties the folder and removes it at the end.
 */
#include "scratch.h"

#include <string.h>

namespace
{

std::string g_scratch; // with a trailing backslash

} // namespace

std::string ProgramFolder()
{
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    // The string is ended by hand, at MAX_PATH at most, even when the name was cut short; the
    // trailing backslash is kept, and with no backslash the folder is empty.
    path[length < MAX_PATH ? length : MAX_PATH] = '\0';
    char *slash = strrchr(path, '\\');
    if (slash)
        slash[1] = '\0';
    else
        path[0] = '\0';
    return path;
}

void MakeScratch(const std::string &folder)
{
    // An empty result leaves a bare "bench-scratch\" relative to the current directory; if the
    // folder already exists, CreateDirectoryA fails and that is ignored.
    g_scratch = folder.empty() ? ProgramFolder() : folder;
    if (!g_scratch.empty() && g_scratch.back() != '\\' && g_scratch.back() != '/')
        g_scratch += "\\";
    g_scratch += "bench-scratch\\";
    CreateDirectoryA(g_scratch.c_str(), NULL);
}

void RemoveScratch()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((g_scratch + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only files are deleted, so a subfolder would make RemoveDirectoryA fail and the
            // folder stay.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((g_scratch + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(g_scratch.c_str());
}

std::string Scratch(const char *name)
{
    return g_scratch + name;
}

ULONGLONG FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file reads as size 0, the same as an empty one.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

std::string ReadTail(const std::string &path, DWORD length)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    LARGE_INTEGER offset;
    offset.QuadPart = -(LONGLONG)length;
    // Seeking before the start fails, so asking for more than the file holds yields an empty
    // string; a short read shrinks the string to what came.
    if (SetFilePointerEx(file, offset, NULL, FILE_END)) {
        text.resize(length);
        DWORD got = 0;
        if (!ReadFile(file, &text[0], length, &got, NULL))
            got = 0;
        text.resize(got);
    }
    CloseHandle(file);
    return text;
}

void AppendOnce(const char *path, const void *bytes, DWORD length)
{
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes, length, &written, NULL);
    CloseHandle(file);
}
