// The export table of the DLL as the loader mapped it, held against the
// list of exports in the public header: its name, the ordinals from 1 with
// no gap and none past the list, and DllGetVersion as the only name. The
// headers are read in this program's own bitness, which is the DLL's.
#include <gtest/gtest.h>

#include "trace_dll.h"

namespace
{

class ExportTable : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(Dll().module, nullptr);
        base = (const BYTE *)Dll().module;
        const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
        ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
        const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
        ASSERT_EQ(nt->Signature, (DWORD)IMAGE_NT_SIGNATURE);
        ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC)
            << "the DLL is not of this program's bitness";
        const IMAGE_DATA_DIRECTORY &entry =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        ASSERT_NE(entry.VirtualAddress, 0u);
        table = (const IMAGE_EXPORT_DIRECTORY *)(base + entry.VirtualAddress);
    }

    const char *Text(DWORD rva) const { return (const char *)(base + rva); }
    const void *AddressOfOrdinal(DWORD ordinal) const
    {
        const DWORD *functions = (const DWORD *)(base + table->AddressOfFunctions);
        return base + functions[ordinal - table->Base];
    }

    const BYTE *base = nullptr;
    const IMAGE_EXPORT_DIRECTORY *table = nullptr;
};

TEST_F(ExportTable, NumbersTheListFromOneWithOneName)
{
    EXPECT_STREQ(Text(table->Name), "Kestrelnode9.TraceLog.dll");
    EXPECT_EQ(table->Base, 1u);
    EXPECT_EQ(table->NumberOfFunctions, (DWORD)TRACE_ORD_COUNT);
    ASSERT_EQ(table->NumberOfNames, 1u);
    const DWORD *names = (const DWORD *)(base + table->AddressOfNames);
    const WORD *nameOrdinals = (const WORD *)(base + table->AddressOfNameOrdinals);
    EXPECT_STREQ(Text(names[0]), "DllGetVersion");
    EXPECT_EQ(nameOrdinals[0] + table->Base, (DWORD)TRACE_ORD_DLLGETVERSION);
    EXPECT_EQ((const void *)GetProcAddress(Dll().module, "DllGetVersion"),
              AddressOfOrdinal(TRACE_ORD_DLLGETVERSION));
}

TEST_F(ExportTable, EveryOrdinalOfTheListBindsAndNoneBeyond)
{
    TRACE_FUNCTIONS bound;
    EXPECT_EQ(BindTraceFunctions(Dll().module, &bound), 0);
    // Each member is the function at its own ordinal, and every ordinal of
    // the table is a function of the DLL's own image.
#define CHECK_EXPORT(ordinal, name, constant, result, parameters)                                  \
    EXPECT_EQ((const void *)bound.name, AddressOfOrdinal(ordinal)) << #name;                       \
    EXPECT_EQ(TRACE_ORD_##constant, ordinal) << #name;
    KESTRELNODE9_TRACELOG_EXPORTS(CHECK_EXPORT)
#undef CHECK_EXPORT
    const DWORD *functions = (const DWORD *)(base + table->AddressOfFunctions);
    for (DWORD i = 0; i < table->NumberOfFunctions; i++)
        EXPECT_NE(functions[i], 0u) << "ordinal " << i + table->Base << " is a gap";
    EXPECT_EQ((const void *)GetProcAddress(Dll().module, MAKEINTRESOURCEA(TRACE_ORD_COUNT + 1)),
              nullptr);
}

} // namespace
