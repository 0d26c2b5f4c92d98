// Windows returns a record of 40 bytes through a hidden first argument, the
// record's address, which comes back in the return register. Hosts that
// cannot take a structure by value (LabVIEW's Call Library Function node)
// call the DLL that way, with the C calling convention.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "GetIndexofY16.h"
#include "support/frames.h"
#include "support/records.h"

namespace {

using RecordThroughPointer = IndexofY16*(__cdecl*)(IndexofY16*, const uint16_t*, int32_t, int32_t,
                                                   int32_t, int32_t, int32_t, int32_t, int32_t,
                                                   int32_t, int32_t, int32_t);

TEST(WindowsCall, RecordThroughAPointerGivenFirst) {
    HMODULE dll = LoadLibraryA("GetIndexofY16.dll");
    ASSERT_NE(dll, nullptr);
    const auto call = reinterpret_cast<RecordThroughPointer>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetIndexofY16")));
    ASSERT_NE(call, nullptr);

    const testframes::Frame f = testframes::Thermal(160, 120, 24);
    const IndexofY16 want =
        GetIndexofY16(f.data(), 60, 40, 100, 80, 0, 0, 40, 40, f.width, f.height);
    IndexofY16 got;
    std::memset(&got, 0xA5, sizeof got);
    EXPECT_EQ(call(&got, f.data(), 60, 40, 100, 80, 0, 0, 40, 40, f.width, f.height), &got);
    EXPECT_TRUE(testframes::SameRecord(got, want));
    FreeLibrary(dll);
}

}  // namespace
