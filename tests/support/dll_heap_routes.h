// SPDX-License-Identifier: Apache-2.0
// RouteDllHeaps: on Windows, sends the C heap calls of every loaded DLL through the test's own
// functions.
//
// A Linux process has one operator new: the executable's replacement binds
// every shared library to it, so a test that counts or fails allocations
// there sees the module's allocations too. A Windows process has no such
// thing: each DLL built here carries its own copy of the C++ runtime, whose
// operator new and delete call malloc and free of msvcrt.dll through the
// DLL's import address table. RouteDllHeaps points those table entries
// (malloc, calloc, realloc, free) of every DLL loaded from outside the
// Windows directory at the given functions; the executable itself is left
// alone (its replaced operator new does its part), and so are Windows' own
// DLLs. Call it again after loading more DLLs: the ones already routed are
// skipped. It allocates nothing. Windows only; single-threaded use.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which declares its types
#include <tlhelp32.h>

#include <cstddef>
#include <cstring>

struct DllHeapRoutes {
  void* (*Malloc)(std::size_t size);
  void* (*Calloc)(std::size_t count, std::size_t size);
  void* (*Realloc)(void* block, std::size_t size);
  void (*Free)(void* block);
};

namespace qv::test::detail {

// Points the msvcrt.dll heap imports of `module` at `routes`.
inline void RouteModule(HMODULE module, const DllHeapRoutes& routes) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) continue;
    // The names, and beside them the slots the loader filled with addresses.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      ULONG_PTR target = 0;
      if (std::strcmp(name, "malloc") == 0) target = reinterpret_cast<ULONG_PTR>(routes.Malloc);
      if (std::strcmp(name, "calloc") == 0) target = reinterpret_cast<ULONG_PTR>(routes.Calloc);
      if (std::strcmp(name, "realloc") == 0) target = reinterpret_cast<ULONG_PTR>(routes.Realloc);
      if (std::strcmp(name, "free") == 0) target = reinterpret_cast<ULONG_PTR>(routes.Free);
      if (target == 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                          &protection)) {
        continue;
      }
      slots->u1.Function = target;
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
    }
  }
}

}  // namespace qv::test::detail

inline void RouteDllHeaps(const DllHeapRoutes& routes) {
  // Modules routed so far; a fixed table, so that routing allocates nothing.
  static HMODULE routed[256];
  static int routedCount = 0;
  static char windowsDirectory[MAX_PATH] = "";
  static UINT windowsDirectoryLength = 0;
  if (windowsDirectoryLength == 0) {
    windowsDirectoryLength = GetWindowsDirectoryA(windowsDirectory, MAX_PATH);
  }
  const HMODULE executable = GetModuleHandleA(nullptr);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  MODULEENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    const HMODULE module = entry.hModule;
    if (module == executable) continue;
    if (windowsDirectoryLength > 0 && windowsDirectoryLength < MAX_PATH &&
        _strnicmp(entry.szExePath, windowsDirectory, windowsDirectoryLength) == 0) {
      continue;
    }
    bool known = false;
    for (int i = 0; i < routedCount; ++i) known = known || routed[i] == module;
    if (known || routedCount == 256) continue;
    qv::test::detail::RouteModule(module, routes);
    routed[routedCount++] = module;
  }
  CloseHandle(snapshot);
}

#endif  // _WIN32
