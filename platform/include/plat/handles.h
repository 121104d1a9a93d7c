// The process's handle table. Every kernel object the platform hands out (file, pipe end, event,
// mutex, thread, process, mapping, token...) is a KernelObject behind a HANDLE of this table.
// A handle's value is stable and is kept when the handle is inherited by a child process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/base.h"

namespace plat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short name of the object's kind, for diagnostics and type checks ("File", "Event"...).
  virtual const char* Kind() const = 0;
  // The host descriptor that carries the object into a child process, or -1 when the object is not
  // inherited that way (named objects are opened again by name).
  virtual int Descriptor() const { return -1; }
  // What else a child needs to rebuild the object (a slot of the machine's object store, a file's
  // access), as text without spaces or ';'.
  virtual std::string InheritState() const { return {}; }
};

// An object that ReadFile and WriteFile work on (files, pipe ends, devices).
class IoObject : public KernelObject {
 public:
  virtual BOOL Read(void* buffer, DWORD toRead, DWORD* read) = 0;
  virtual BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) = 0;
  virtual BOOL Flush() { return TRUE; }
};

// Adds obj to the table; returns the new handle. Never returns nullptr or INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj, bool inheritable = false);
// Adds obj under a given value (an inherited handle in a child process); false if taken.
bool InsertHandleAt(HANDLE value, std::shared_ptr<KernelObject> obj, bool inheritable);
// The object behind h, or nullptr with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE h);
template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE h) {
  auto obj = std::dynamic_pointer_cast<T>(ReferenceHandle(h));
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}
// Removes h from the table; the object lives on while anyone else holds it. False with
// ERROR_INVALID_HANDLE when h is not in the table.
bool RemoveHandle(HANDLE h);
bool IsHandleInheritable(HANDLE h);
bool SetHandleInheritable(HANDLE h, bool inheritable);
// HANDLE_FLAG_PROTECT_FROM_CLOSE: CloseHandle refuses a protected handle.
bool IsHandleProtected(HANDLE h);
bool SetHandleProtected(HANDLE h, bool protect);
// Every inheritable handle with its object, for starting a child process.
std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> InheritableHandles();

// A child process rebuilds each inherited object from its Kind(), Descriptor() and InheritState()
// with the factory registered for the kind (register from a static initialiser of the platform).
// An object with a descriptor whose kind has no factory comes back as a plain IoObject that reads
// and writes the descriptor.
using InheritedFactory = std::shared_ptr<KernelObject> (*)(int descriptor, const std::string& state);
void RegisterInheritedKind(const char* kind, InheritedFactory factory);
InheritedFactory FindInheritedKind(std::string_view kind);

}  // namespace plat
