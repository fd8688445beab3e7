#include "core/dependency_closure.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tev::dependency_closure {
namespace {

// A loaded object as the dynamic loader lists it, with what its dynamic section says.
struct LoadedObject {
  ElfW(Addr) base = 0;
  const ElfW(Phdr)* headers = nullptr;
  ElfW(Half) header_count = 0;
  const char* path = nullptr;
  size_t thread_local_module = 0;
  const ElfW(Dyn)* dynamic = nullptr;
  const char* strings = nullptr;
  size_t strings_size = 0;
  std::string_view soname;
  bool needed = false;
};

// More than a process loads at once; those past it are not considered.
constexpr size_t kMaxObjects = 4096;

struct LoadedObjects {
  LoadedObject items[kMaxObjects];
  size_t count = 0;
};

bool holds(const LoadedObject& object, uintptr_t address, size_t bytes) {
  for (ElfW(Half) i = 0; i < object.header_count; ++i) {
    const ElfW(Phdr)& header = object.headers[i];
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t start = object.base + header.p_vaddr;
    if (address >= start && bytes <= header.p_memsz && address - start <= header.p_memsz - bytes) return true;
  }
  return false;
}

// The text at `offset` of the object's string table, empty when it lies outside.
std::string_view string_at(const LoadedObject& object, size_t offset) {
  if (object.strings == nullptr || offset >= object.strings_size) return {};
  return std::string_view(object.strings + offset, ::strnlen(object.strings + offset, object.strings_size - offset));
}

void read_dynamic_section(LoadedObject& object) {
  for (ElfW(Half) i = 0; i < object.header_count; ++i) {
    if (object.headers[i].p_type == PT_DYNAMIC) {
      object.dynamic = reinterpret_cast<const ElfW(Dyn)*>(object.base + object.headers[i].p_vaddr);
    }
  }
  if (object.dynamic == nullptr) return;
  uintptr_t strings = 0;
  size_t soname = SIZE_MAX;
  for (const ElfW(Dyn)* entry = object.dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
    if (entry->d_tag == DT_STRSZ) object.strings_size = entry->d_un.d_val;
    if (entry->d_tag == DT_SONAME) soname = entry->d_un.d_val;
  }
  // glibc turns the addresses of a writable dynamic section into absolute ones when it
  // loads the object; a read-only section (the vDSO's) keeps them relative to the base.
  if (strings != 0 && strings < object.base) strings += object.base;
  if (strings == 0 || !holds(object, strings, object.strings_size)) return;
  object.strings = reinterpret_cast<const char*>(strings);
  if (soname != SIZE_MAX) object.soname = string_at(object, soname);
}

// The object a DT_NEEDED entry names: the one whose soname it is, or, without one, whose
// file it is.
LoadedObject* loaded_as(LoadedObjects& objects, std::string_view needed) {
  for (size_t i = 0; i < objects.count; ++i) {
    LoadedObject& object = objects.items[i];
    std::string_view file = object.path;
    file = file.substr(file.rfind('/') + 1);
    if (object.soname == needed || (object.soname.empty() && file == needed)) return &object;
  }
  return nullptr;
}

// Marks what the needed objects need, until nothing more is marked.
void mark_dependencies(LoadedObjects& objects) {
  for (bool marked = true; marked;) {
    marked = false;
    for (size_t i = 0; i < objects.count; ++i) {
      const LoadedObject& object = objects.items[i];
      if (!object.needed || object.dynamic == nullptr) continue;
      for (const ElfW(Dyn)* entry = object.dynamic; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag != DT_NEEDED) continue;
        const std::string_view name = string_at(object, entry->d_un.d_val);
        if (name.empty()) continue;
        LoadedObject* dependency = loaded_as(objects, name);
        if (dependency == nullptr || dependency->needed) continue;
        dependency->needed = true;
        marked = true;
      }
    }
  }
}

}  // namespace

void for_each_thread_local_module(FunctionRef<void(size_t)> visit) {
  // Large, and used once per process at most: kept off the stack.
  static LoadedObjects objects;
  objects.count = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& listed = *static_cast<LoadedObjects*>(data);
        LoadedObject& object = listed.items[listed.count++];
        object = LoadedObject{};
        object.base = info->dlpi_addr;
        object.headers = info->dlpi_phdr;
        object.header_count = info->dlpi_phnum;
        object.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        object.thread_local_module = info->dlpi_tls_modid;
        return listed.count == kMaxObjects ? 1 : 0;
      },
      &objects);
  const auto here = reinterpret_cast<uintptr_t>(&for_each_thread_local_module);
  for (size_t i = 0; i < objects.count; ++i) {
    LoadedObject& object = objects.items[i];
    read_dynamic_section(object);
    object.needed = holds(object, here, 1);
  }
  mark_dependencies(objects);
  for (size_t i = 0; i < objects.count; ++i) {
    const LoadedObject& object = objects.items[i];
    if (object.needed && object.thread_local_module != 0) visit(object.thread_local_module);
  }
}

}  // namespace tev::dependency_closure
