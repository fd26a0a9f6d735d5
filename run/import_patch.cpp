#include "import_patch.h"

#include <winternl.h>

namespace
{

typedef LONG(NTAPI *PF_LdrLockLoaderLock)(ULONG flags, ULONG *state, ULONG_PTR *cookie);
typedef LONG(NTAPI *PF_LdrUnlockLoaderLock)(ULONG flags, ULONG_PTR cookie);

// The loader's own lock: held, no module is half loaded (its imports not
// all written yet) or unloaded while its tables are read and written.
struct LOADER_LOCK {
    PF_LdrUnlockLoaderLock unlock;
    ULONG_PTR cookie;
};

LOADER_LOCK LockLoader()
{
    LOADER_LOCK lock = {NULL, 0};
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    PF_LdrLockLoaderLock lockLoader =
        (PF_LdrLockLoaderLock)(void *)GetProcAddress(ntdll, "LdrLockLoaderLock");
    PF_LdrUnlockLoaderLock unlockLoader =
        (PF_LdrUnlockLoaderLock)(void *)GetProcAddress(ntdll, "LdrUnlockLoaderLock");
    ULONG state = 0;
    if (lockLoader && unlockLoader && lockLoader(0, &state, &lock.cookie) >= 0)
        lock.unlock = unlockLoader;
    return lock;
}

void UnlockLoader(const LOADER_LOCK &lock)
{
    if (lock.unlock)
        lock.unlock(0, lock.cookie);
}

bool Skipped(HMODULE module, const HMODULE *skip, size_t skipCount)
{
    for (size_t i = 0; i < skipCount; i++)
        if (skip[i] == module)
            return true;
    return false;
}

// The module's headers when they are this architecture's, else null.
const IMAGE_NT_HEADERS *ImageHeaders(const BYTE *base)
{
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0)
        return NULL;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
        return NULL;
    return nt;
}

// The directory's bytes, or null when the module has none or it lies
// outside the image.
const BYTE *Directory(const BYTE *base, const IMAGE_NT_HEADERS *nt, int index, DWORD *size)
{
    if ((DWORD)index >= nt->OptionalHeader.NumberOfRvaAndSizes)
        return NULL;
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[index];
    DWORD image = nt->OptionalHeader.SizeOfImage;
    if (!directory.VirtualAddress || directory.VirtualAddress >= image ||
        directory.Size > image - directory.VirtualAddress)
        return NULL;
    *size = directory.Size;
    return base + directory.VirtualAddress;
}

bool Writable(DWORD protection)
{
    return (protection & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY)) != 0;
}

// One entry, from what it held to the replacement. A read-only page is
// opened for the write and closed again; executable pages stay executable.
void ReplaceEntry(void **entry, void *from, void *to)
{
    MEMORY_BASIC_INFORMATION page;
    if (!VirtualQuery(entry, &page, sizeof(page)))
        return;
    DWORD opened = 0;
    if (!Writable(page.Protect)) {
        DWORD wanted = (page.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ)) ? PAGE_EXECUTE_READWRITE
                                                                           : PAGE_READWRITE;
        if (!VirtualProtect(entry, sizeof(*entry), wanted, &opened))
            return;
    }
    InterlockedCompareExchangePointer(entry, to, from);
    if (opened) {
        DWORD ignored;
        VirtualProtect(entry, sizeof(*entry), opened, &ignored);
    }
}

// One table of addresses, up to its null entry; imageEnd bounds the walk.
void PatchAddressTable(void **entry, const BYTE *imageEnd, REPLACEMENT_LOOKUP lookup)
{
    for (; (const BYTE *)(entry + 1) <= imageEnd && *entry; entry++) {
        void *held = *entry;
        void *replacement = lookup(held);
        if (replacement)
            ReplaceEntry(entry, held, replacement);
    }
}

void PatchModule(BYTE *base, REPLACEMENT_LOOKUP lookup)
{
    const IMAGE_NT_HEADERS *nt = ImageHeaders(base);
    if (!nt)
        return;
    DWORD image = nt->OptionalHeader.SizeOfImage;
    const BYTE *end = base + image;
    DWORD size = 0;
    const IMAGE_IMPORT_DESCRIPTOR *imports = (const IMAGE_IMPORT_DESCRIPTOR *)Directory(
        base, nt, IMAGE_DIRECTORY_ENTRY_IMPORT, &size);
    for (; imports && (const BYTE *)(imports + 1) <= end && (imports->Name || imports->FirstThunk);
         imports++) {
        if (imports->FirstThunk && imports->FirstThunk < image)
            PatchAddressTable((void **)(base + imports->FirstThunk), end, lookup);
    }
    // Delay-load entries are written by the module's own helper on first
    // use, through GetProcAddress; entries it wrote before the hook came in
    // are caught here.
    const IMAGE_DELAYLOAD_DESCRIPTOR *delayed = (const IMAGE_DELAYLOAD_DESCRIPTOR *)Directory(
        base, nt, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, &size);
    for (; delayed && (const BYTE *)(delayed + 1) <= end && delayed->DllNameRVA; delayed++) {
        if (delayed->Attributes.RvaBased && delayed->ImportAddressTableRVA &&
            delayed->ImportAddressTableRVA < image)
            PatchAddressTable((void **)(base + delayed->ImportAddressTableRVA), end, lookup);
    }
}

// The process's list of loaded modules, through the thread's environment
// block.
PEB_LDR_DATA *LoadedModules()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds" // GCC takes the fs: read for an array access
    TEB *thread = NtCurrentTeb();
#pragma GCC diagnostic pop
    return thread->ProcessEnvironmentBlock->Ldr;
}

} // namespace

void PatchLoadedModules(REPLACEMENT_LOOKUP lookup, const HMODULE *skip, size_t skipCount)
{
    LOADER_LOCK lock = LockLoader();
    LIST_ENTRY *head = &LoadedModules()->InMemoryOrderModuleList;
    for (LIST_ENTRY *link = head->Flink; link != head; link = link->Flink) {
        LDR_DATA_TABLE_ENTRY *module =
            CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        if (module->DllBase && !Skipped((HMODULE)module->DllBase, skip, skipCount))
            PatchModule((BYTE *)module->DllBase, lookup);
    }
    UnlockLoader(lock);
}
