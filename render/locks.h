// The renderer's process-wide locks, created when GDI enables the driver and deleted when it
// disables it.
#pragma once

#include "win/base.h"
#include "win/kernel.h"

// The wait event is allocated at once (high bit), then 1024 spins.
#define RENDERER_LOCK_SPIN 0x80000400u

extern CRITICAL_SECTION EncoderLock;   // one JBIG encoding at a time
extern CRITICAL_SECTION SendPageLock;  // whole pages
extern CRITICAL_SECTION EndDocLock;    // job ends

// Creates the three locks in that order; on a failure the ones created are deleted again.
BOOL CreateRendererLocks();
void DeleteRendererLocks();
BOOL RendererLocksCreated();
