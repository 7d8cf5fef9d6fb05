/*
 * Loads a kernel shared object, checks the tables it exports, and hands out function objects found
 * by name. `load` first stats the path and checks the shared object. It then dlopens it and wraps
 * the handle in a shared_ptr that dlcloses it. Next it calls the exported `zelmKernelTable`
 * function and the optional `zelmRenderFunctionTable` function and checks both tables before
 * building the `Library`. Each lookup scans a table by name and passes that shared handle to the
 * `Function` or `RenderFunction` it builds.
 */
#include "gpu/Library.h"

#include "gpu/KernelFootprintCheck.h"
#include "gpu/SharedObjectCheck.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

namespace gpu {

namespace {

// Every validation failure throws the Invalid kind, so callers can tell it apart from a missing
// file; each `why` supplies its own closing period.
[[noreturn]] void invalid(const std::string& path, const std::string& why) {
    throw LibraryError(LibraryError::Kind::Invalid, "Kernel library " + path + " cannot be used: " + why);
}

// Refuses a table that would make a lookup or a dispatch read garbage.
void checkTable(const std::string& path, const KernelTable* table) {
    if (!table) invalid(path, "it has no kernel table.");
    if (table->interfaceVersion != kKernelInterfaceVersion)
        invalid(path, "its kernel interface version is " + std::to_string(table->interfaceVersion) +
                          ", this program needs " + std::to_string(kKernelInterfaceVersion) + ".");
    // A zero count with null entries is accepted, because the loops below then read nothing.
    if (table->count > 0 && !table->entries) invalid(path, "its kernel table has no entries.");
    // The views point into the library's own strings, which stay valid because the handle is still
    // open while this runs.
    std::set<std::string_view> names;
    for (uint32_t i = 0; i < table->count; ++i) {
        const KernelTableEntry& e = table->entries[i];
        if (!e.name || !e.entry || !e.check || !e.footprint)
            invalid(path, "kernel table entry " + std::to_string(i) + " is incomplete.");
        // Rejecting duplicates keeps the first-match lookups below unambiguous.
        if (!names.insert(e.name).second) invalid(path, std::string("kernel '") + e.name + "' is registered twice.");
        // `createState` and `destroyState` must be both set or both null, and `prepare` needs
        // `createState`; for example, `createState` set with `destroyState` null is refused.
        if (static_cast<bool>(e.createState) != static_cast<bool>(e.destroyState) || (e.prepare && !e.createState))
            invalid(path, std::string("kernel '") + e.name + "' has incomplete pipeline state hooks.");
        // A non-null result is a reason phrase, placed straight after the kernel name.
        if (const char* problem = detail::footprintProblem(*e.footprint))
            invalid(path, std::string("kernel '") + e.name + "' " + problem);
    }
}

// The render table is optional; when present it is checked like the kernel table.
const RenderFunctionTable* renderTable(const std::string& path, void* handle) {
    void* symbol = ::dlsym(handle, "zelmRenderFunctionTable");
    // A missing symbol means the library simply has no render functions, unlike a present symbol
    // whose function returns null.
    if (!symbol) return nullptr;
    const RenderFunctionTable* table = reinterpret_cast<const RenderFunctionTable* (*)()>(symbol)();
    if (!table) invalid(path, "its render function table is missing.");
    if (table->interfaceVersion != kRenderInterfaceVersion)
        invalid(path, "its render interface version is " + std::to_string(table->interfaceVersion) +
                          ", this program needs " + std::to_string(kRenderInterfaceVersion) + ".");
    if (table->count > 0 && !table->entries) invalid(path, "its render function table has no entries.");
    for (uint32_t i = 0; i < table->count; ++i) {
        const RenderFunctionEntry& e = table->entries[i];
        // Any type other than vertex is held to the fragment hooks, and the varying count may
        // equal `kMaxVaryings` but not exceed it.
        const bool complete = e.name && e.varyingCount <= static_cast<uint32_t>(kMaxVaryings) &&
                              (e.type == RenderFunctionType::vertex ? e.vertex && e.vertexCheck
                                                                    : e.fragment && e.fragmentCheck);
        if (!complete) invalid(path, "render function table entry " + std::to_string(i) + " is incomplete.");
    }
    return table;
}

[[noreturn]] void functionNotFound(const std::string& name) {
    throw GpuError("Kernel function '" + name + "' not found in the kernel library.");
}

} // namespace

std::shared_ptr<Library> Library::load(const std::string& path) {
    struct stat info {};
    // Only a failed stat gives NotFound; because stat follows symlinks, a link to a regular file
    // passes the next check.
    if (::stat(path.c_str(), &info) != 0)
        throw LibraryError(LibraryError::Kind::NotFound, "Kernel library " + path + " not found.");
    if (!S_ISREG(info.st_mode)) invalid(path, "it is not a file.");
    if (const auto fault = sharedObjectFault(path)) invalid(path, *fault + ".");

    // `RTLD_NOW` resolves every symbol at load, so unresolved symbols fail here rather than at a
    // later call; `RTLD_LOCAL` keeps the library's symbols out of the global scope.
    void* raw = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!raw) {
        const char* why = ::dlerror();
        invalid(path, why ? why : "it does not load.");
    }
    // From here, any throw releases the last reference and dlcloses the library, so a rejected
    // table never stays loaded.
    std::shared_ptr<void> handle(raw, [](void* h) { ::dlclose(h); });

    ::dlerror();
    void* symbol = ::dlsym(raw, "zelmKernelTable");
    if (!symbol) invalid(path, "it does not export zelmKernelTable.");
    const auto tableFunction = reinterpret_cast<const KernelTable* (*)()>(symbol);
    const KernelTable* table = tableFunction();
    checkTable(path, table);
    const RenderFunctionTable* render = renderTable(path, raw);
    return std::shared_ptr<Library>(new Library(std::move(handle), table, render));
}

// This is a linear scan comparing against each C-string name.
bool Library::hasFunction(const std::string& name) const {
    for (uint32_t i = 0; i < table_->count; ++i)
        if (name == table_->entries[i].name) return true;
    return false;
}

std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < table_->count; ++i) names.emplace_back(table_->entries[i].name);
    return names;
}

FunctionPtr Library::newFunctionWithName(const std::string& name) const {
    for (uint32_t i = 0; i < table_->count; ++i) {
        const KernelTableEntry& e = table_->entries[i];
        if (name == e.name) return std::make_shared<Function>(e, handle_);
    }
    // `functionNotFound` never returns, so the loop needs no return after it.
    functionNotFound(name);
}

RenderFunctionPtr Library::newRenderFunctionWithName(const std::string& name) const {
    // A null render table ends the loop at once, so a library without one reports "not found" for
    // every name.
    for (uint32_t i = 0; renderTable_ && i < renderTable_->count; ++i) {
        const RenderFunctionEntry& e = renderTable_->entries[i];
        if (name == e.name) return std::make_shared<RenderFunction>(e, handle_);
    }
    functionNotFound(name);
}

std::string executableDirectory() {
    std::error_code error;
    // This reads the Linux `/proc/self/exe` link through the `error_code` overload, so failure
    // becomes a `GpuError` instead of a filesystem exception.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw GpuError("Cannot find the running executable: " + error.message() + ".");
    return exe.parent_path().string();
}

} // namespace gpu
