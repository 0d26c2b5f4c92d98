// Loading and unloading the DLL set nothing up and tear nothing down: the
// library has no state, so every notification simply succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
