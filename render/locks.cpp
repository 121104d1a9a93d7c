#include "render/locks.h"

CRITICAL_SECTION EncoderLock;
CRITICAL_SECTION SendPageLock;
CRITICAL_SECTION EndDocLock;

namespace {

LONG LocksCreated = 0;

}  // namespace

BOOL CreateRendererLocks() {
  if (LocksCreated) return TRUE;
  if (!InitializeCriticalSectionAndSpinCount(&EncoderLock, RENDERER_LOCK_SPIN)) return FALSE;
  if (!InitializeCriticalSectionAndSpinCount(&SendPageLock, RENDERER_LOCK_SPIN)) {
    DeleteCriticalSection(&EncoderLock);
    return FALSE;
  }
  if (!InitializeCriticalSectionAndSpinCount(&EndDocLock, RENDERER_LOCK_SPIN)) {
    DeleteCriticalSection(&SendPageLock);
    DeleteCriticalSection(&EncoderLock);
    return FALSE;
  }
  LocksCreated = 1;
  return TRUE;
}

void DeleteRendererLocks() {
  if (!LocksCreated) return;
  LocksCreated = 0;
  DeleteCriticalSection(&EncoderLock);
  DeleteCriticalSection(&SendPageLock);
  DeleteCriticalSection(&EndDocLock);
}

BOOL RendererLocksCreated() { return LocksCreated ? TRUE : FALSE; }
