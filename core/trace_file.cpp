#include "trace_file.h"

#include <shlobj.h>
#include <string.h>

#include "cached_text.h"
#include "file_name_rules.h"
#include "log_queue.h"
#include "text_format.h"

namespace
{

const char DEFAULT_FILE_NAME[] = "Kestrelnode9.log";
const size_t EXPANSION_LIMIT = 254;  // what the expansion may fill
const size_t DIRECTORY_PREFIX = 223; // characters kept of a directory name

const DWORD REFUSED_TARGET = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;

bool EndsInSeparator(const char *text, size_t length)
{
    return length > 0 && (text[length - 1] == '\\' || text[length - 1] == '/');
}

// Puts "folder[\]name" into path, or returns false when it is longer than
// 255 characters. *filePart receives where name begins.
bool JoinPath(char (&path)[TRACE_PATH_ROOM], const char *folder, const char *name,
              const char **filePart)
{
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    bool separator = folderLength > 0 && !EndsInSeparator(folder, folderLength);
    size_t total = folderLength + (separator ? 1 : 0) + nameLength;
    if (total > TRACE_PATH_ROOM - 1)
        return false;
    memcpy(path, folder, folderLength);
    size_t used = folderLength;
    if (separator)
        path[used++] = '\\';
    if (filePart)
        *filePart = path + used;
    memcpy(path + used, name, nameLength);
    path[total] = '\0';
    return true;
}

// The user's documents folder, asked of the shell once.
CACHED_TEXT g_documents;

// The documents folder, joined with name.
bool JoinDocumentsPath(char (&path)[TRACE_PATH_ROOM], const char *name, const char **filePart)
{
    char folder[MAX_PATH + 1];
    memset(folder, 0, sizeof(folder));
    if (!ReadCachedText(&g_documents, folder, sizeof(folder))) {
        if (FAILED(SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, SHGFP_TYPE_CURRENT, folder)))
            return false;
        folder[MAX_PATH] = '\0';
        KeepCachedText(&g_documents, folder);
    }
    return JoinPath(path, folder, name, filePart);
}

// Expands %NAME% references. Returns false when the expansion does not fit
// the room; a name whose expansion yields nothing is kept as written.
bool ExpandName(const char *name, char (&expanded)[TRACE_PATH_ROOM], const char **result)
{
    *result = name;
    if (!strchr(name, '%'))
        return true;
    DWORD needed = ExpandEnvironmentStringsA(name, expanded, EXPANSION_LIMIT);
    if (needed > EXPANSION_LIMIT)
        return false;
    expanded[TRACE_PATH_ROOM - 1] = '\0';
    if (needed != 0 && expanded[0])
        *result = expanded;
    return true;
}

// The path of the caller's name; *attributes receives the path's
// attributes when they were already read (INVALID_FILE_ATTRIBUTES also for
// a file that does not exist), else it is left as it is.
int ResolvePath(const char *fileName, char (&path)[TRACE_PATH_ROOM], DWORD *pathAttributes,
                bool *known)
{
    const char *filePart = NULL;
    if (!fileName || !fileName[0]) {
        return JoinDocumentsPath(path, DEFAULT_FILE_NAME, NULL);
    }

    char expanded[TRACE_PATH_ROOM];
    memset(expanded, 0, sizeof(expanded));
    const char *name = NULL;
    if (!ExpandName(fileName, expanded, &name) || NamesDevice(name))
        return 0;

    DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A directory gets the default file; a relative name stays relative.
        char directory[DIRECTORY_PREFIX + 1];
        CopyText(directory, sizeof(directory), name);
        return JoinPath(path, directory, DEFAULT_FILE_NAME, NULL);
    }

    if (strpbrk(name, ":/\\")) {
        char *part = NULL;
        DWORD length = GetFullPathNameA(name, TRACE_PATH_ROOM, path, &part);
        if (length == 0 || length > TRACE_PATH_ROOM - 1)
            return 0;
        path[TRACE_PATH_ROOM - 1] = '\0';
        filePart = part;
        // The full path names the same file as the name did.
        *pathAttributes = attributes;
        *known = true;
    } else if (!JoinDocumentsPath(path, name, &filePart)) {
        return 0;
    }
    return !(filePart && HasRefusedExtension(filePart));
}

} // namespace

int ResolveTraceFileName(const char *fileName, char (&path)[TRACE_PATH_ROOM])
{
    memset(path, 0, sizeof(path));
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    bool known = false;
    int result = ResolvePath(fileName, path, &attributes, &known) && !NamesDevice(path);
    if (result) {
        if (!known)
            attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            DWORD wanted = (attributes & ~FILE_ATTRIBUTE_HIDDEN) | FILE_ATTRIBUTE_ARCHIVE;
            if (attributes & REFUSED_TARGET)
                result = 0;
            else if (wanted != attributes)
                SetFileAttributesA(path, wanted);
        }
    }
    if (!result)
        path[0] = '\0';
    return result;
}

bool SetTraceFilePath(TRACE_RECORD *record, const char *path)
{
    LOG_QUEUE *queue = path[0] ? HoldLogQueue(path) : NULL;
    EnterCriticalSection(&record->lock);
    LOG_QUEUE *old = record->queue;
    record->queue = queue;
    CopyText(record->filePath, sizeof(record->filePath), queue ? path : "");
    LeaveCriticalSection(&record->lock);
    ReleaseLogQueue(old);
    return queue || !path[0];
}

extern "C" int WINAPI TraceSetFileName(const char *fileName)
{
    TRACE_RECORD *record = FindTraceRecord();
    if (!record)
        return 0;
    char path[TRACE_PATH_ROOM];
    int resolved = ResolveTraceFileName(fileName, path);
    bool set = SetTraceFilePath(record, path);
    ReleaseTraceRecord(record);
    return resolved && set ? 1 : 0;
}

extern "C" int WINAPI TraceGetFileName(char *buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    TRACE_RECORD *record = FindTraceRecord();
    if (!record)
        return 0;
    EnterCriticalSection(&record->lock);
    int length = (int)CopyText(buffer, (size_t)size, record->filePath);
    LeaveCriticalSection(&record->lock);
    ReleaseTraceRecord(record);
    return length;
}
