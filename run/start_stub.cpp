#include "start_stub.h"

#include <string.h>

#include "hook_settings.h"

namespace
{

// Code written front to back; a short forward jump is noted where it is
// emitted and aimed once its target is known.
struct CODE {
    BYTE *bytes;
    size_t length;

    void Bytes(const char *text, size_t count)
    {
        memcpy(bytes + length, text, count);
        length += count;
    }
    void Value(const void *value, size_t size)
    {
        memcpy(bytes + length, value, size);
        length += size;
    }
    void U32(DWORD value) { Value(&value, sizeof(value)); }
    void Pointer(ULONG_PTR value) { Value(&value, sizeof(value)); }
    size_t ShortJump(BYTE opcode)
    {
        bytes[length++] = opcode;
        bytes[length++] = 0;
        return length;
    }
    void Aim(size_t after) { bytes[after - 1] = (BYTE)(length - after); }
};

#define EMIT(code, text) (code).Bytes(text, sizeof(text) - 1)

const BYTE JZ = 0x74, JNZ = 0x75;

} // namespace

#ifdef _WIN64

size_t BuildStartStub(const START_STUB_PLAN &plan, BYTE code[START_STUB_ROOM])
{
    CODE c = {code, 0};
    EMIT(c, "\x51\x52\x41\x50\x41\x51");             // push rcx, rdx, r8, r9
    EMIT(c, "\x65\xFF\x34\x25\x68\x00\x00\x00");     // push qword gs:[68h] (last error)
    EMIT(c, "\x48\x83\xEC\x20");                     // sub rsp, 20h: aligned, with home space
    EMIT(c, "\x48\xB9"), c.Pointer(plan.hookPath);   // mov rcx, hookPath
    EMIT(c, "\x48\xB8"), c.Pointer(plan.loadLibraryW); // mov rax, LoadLibraryW
    EMIT(c, "\xFF\xD0");                             // call rax
    EMIT(c, "\xBA"), c.U32(HOOK_NOT_LOADED);         // mov edx, HOOK_NOT_LOADED
    EMIT(c, "\x48\x85\xC0");                         // test rax, rax
    size_t notLoaded = c.ShortJump(JZ);
    EMIT(c, "\x48\x05"), c.U32(plan.startOffset);    // add rax, startOffset
    EMIT(c, "\x48\xB9"), c.Pointer(plan.settings);   // mov rcx, settings
    EMIT(c, "\xFF\xD0");                             // call rax
    EMIT(c, "\x89\xC2");                             // mov edx, eax
    EMIT(c, "\x85\xC0");                             // test eax, eax
    size_t notStarted = c.ShortJump(JNZ);
    EMIT(c, "\x48\x83\xC4\x20");                     // add rsp, 20h
    EMIT(c, "\x65\x8F\x04\x25\x68\x00\x00\x00");     // pop qword gs:[68h]
    EMIT(c, "\x41\x59\x41\x58\x5A\x59");             // pop r9, r8, rdx, rcx
    EMIT(c, "\xFF\x25\x00\x00\x00\x00"), c.Pointer(plan.entryPoint); // jmp [entryPoint]
    c.Aim(notLoaded);
    c.Aim(notStarted);
    EMIT(c, "\x89\xD1");                             // mov ecx, edx
    EMIT(c, "\x48\xB8"), c.Pointer(plan.exitProcess); // mov rax, ExitProcess
    EMIT(c, "\xFF\xD0");                             // call rax
    return c.length;
}

#else

size_t BuildStartStub(const START_STUB_PLAN &plan, BYTE code[START_STUB_ROOM])
{
    CODE c = {code, 0};
    EMIT(c, "\x60\x9C");                             // pushad, pushfd
    EMIT(c, "\x64\xFF\x35\x34\x00\x00\x00");         // push dword fs:[34h] (last error)
    EMIT(c, "\x68"), c.Pointer(plan.hookPath);       // push hookPath
    EMIT(c, "\xB8"), c.Pointer(plan.loadLibraryW);   // mov eax, LoadLibraryW
    EMIT(c, "\xFF\xD0");                             // call eax
    EMIT(c, "\xBA"), c.U32(HOOK_NOT_LOADED);         // mov edx, HOOK_NOT_LOADED
    EMIT(c, "\x85\xC0");                             // test eax, eax
    size_t notLoaded = c.ShortJump(JZ);
    EMIT(c, "\x05"), c.U32(plan.startOffset);        // add eax, startOffset
    EMIT(c, "\x68"), c.Pointer(plan.settings);       // push settings
    EMIT(c, "\xFF\xD0");                             // call eax
    EMIT(c, "\x89\xC2");                             // mov edx, eax
    EMIT(c, "\x85\xC0");                             // test eax, eax
    size_t notStarted = c.ShortJump(JNZ);
    EMIT(c, "\x64\x8F\x05\x34\x00\x00\x00");         // pop dword fs:[34h]
    EMIT(c, "\x9D\x61");                             // popfd, popad
    EMIT(c, "\x68"), c.Pointer(plan.entryPoint);     // push entryPoint
    EMIT(c, "\xC3");                                 // ret: on to it
    c.Aim(notLoaded);
    c.Aim(notStarted);
    EMIT(c, "\x52");                                 // push edx
    EMIT(c, "\xB8"), c.Pointer(plan.exitProcess);    // mov eax, ExitProcess
    EMIT(c, "\xFF\xD0");                             // call eax
    return c.length;
}

#endif
