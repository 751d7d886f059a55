// Built into the programs of the sanitizer build only (TAVLO_SANITIZE).
//
// Qt WebEngine's Chromium deletes some of its objects through a pointer to another type of
// another size (while a WebContentsAdapter is destroyed), which AddressSanitizer reports as a
// new-delete-type-mismatch and which its runtime can only turn off for the whole process. So the
// sized delete is interposed here: one called from libQt6WebEngineCore's own code is passed on
// without its size, and every other, ours included, goes to AddressSanitizer's with its size, and
// is checked as before.
//
// The engine's code is found through ELF's program headers: Linux's form alone. A macOS build
// (Mach-O, found through dyld) has none yet and sets nothing aside (docs/architecture.md).
#ifdef __linux__
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>

namespace {

struct Range
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Where the engine's code is mapped.
Range engineCode()
{
    Range found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libQt6WebEngineCore.so"))
                return 0;
            auto *range = static_cast<Range *>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (!range->begin || begin < range->begin)
                    range->begin = begin;
                if (begin + segment.p_memsz > range->end)
                    range->end = begin + segment.p_memsz;
            }
            return 1;
        },
        &found);
    return found;
}

using SizedDelete = void (*)(void *, std::size_t) noexcept;

} // namespace

// The unsized delete stays AddressSanitizer's own.
#pragma GCC diagnostic ignored "-Wsized-deallocation"

void operator delete(void *pointer, std::size_t size) noexcept
{
    static const SizedDelete sanitizers = reinterpret_cast<SizedDelete>(dlsym(RTLD_NEXT, "_ZdlPvm"));
    static const Range engine = engineCode();
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (caller >= engine.begin && caller < engine.end)
        return ::operator delete(pointer); // the engine's own: its size is not the type's
    sanitizers(pointer, size);
}

#endif // __linux__
