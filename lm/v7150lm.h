// The product layer of this monitor: the configuration it gives the core and the callbacks that
// wrap each job in PJL through the engine of zlmpstat.h.
#pragma once

#include "lm/zlmpstat.h"

// Builds this product's MonitorConfig and hands it to setConfig with the argument.
BOOL lmGetConfig(ULONG_PTR argument, ZlmSetConfig setConfig);

BOOL lmPortCreate(ZlmPortContext* context);
BOOL lmPortDestroy(ZlmPortContext* context);
BOOL lmJobReset(ZlmPortContext* context);
DWORD lmJobHeader(ZlmPortContext* context);
BOOL lmJobEnd(ZlmPortContext* context);
BOOL lmFlushPrinter(ZlmPortContext* context);

// The port's status object, kept in its product data.
ZlmpStatus* lmPortStatus(ZlmPortContext* context);
