// The live module's entry: the live inputs built here, for the program to load
// (module.h). Everything else in the module is hidden, so its functions never
// stand in for the program's forwarders of the same names.
#include "live.h"
#include "module.h"

Y16INDEX_MODULE_ENTRY const y16tool::LiveModule* y16index_live() {
    using namespace y16tool;
    static const LiveModule module {
#if Y16INDEX_HAVE_GST
        OpenGstSource,
#else
        nullptr,
#endif
#if Y16INDEX_HAVE_ARAVIS
            OpenCameraSource, ListCameras,
#else
            nullptr, nullptr,
#endif
    };
    return &module;
}
