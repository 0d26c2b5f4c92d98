/*
 * Looks for a module at two paths built from the folder of the running program, and returns the
 * symbol's address from the first one that loads. Only a path where no file exists moves the
 * search on; a file that will not load, or lacks the symbol, ends it with a problem of its own.
 */
#include "module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace y16tool {

namespace {

// The folder of the running program.
std::string ProgramFolder() {
    std::vector<char> path(PATH_MAX + 1);
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path.data(), PATH_MAX);
    if (n <= 0) return ".";
    const std::string program(path.data(), static_cast<size_t>(n));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

void* ModuleSymbol(const char* name, const char* symbol, std::string& problem) {
    const std::string file = std::string("y16index-") + name + ".so";
    const std::string folder = ProgramFolder();
    std::string tried;
    // Beside the program in a build folder; installed, in the prefix's library folder.
    for (const std::string& path :
         {folder + "/" + file, folder + "/" Y16INDEX_MODULE_FOLDER "/" + file}) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlopen gives null for a missing file and a broken one alike; this tells them apart.
            if (access(path.c_str(), F_OK) == 0) {
                problem = std::string("cannot load ") + path + ": " + dlerror();
                return nullptr;
            }
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        if (void* address = dlsym(module, symbol)) return address;
        problem = path + " has no " + symbol;
        return nullptr;
    }
    problem = "this y16index lacks its module " + file + " (looked for " + tried + ")";
    return nullptr;
}

}  // namespace y16tool
