// The job, document and page flow of a device: the job header at the first page, each drawn page
// out to the printer or into the copy spool, the replay of spooled pages at the end of the job
// (collated copies, reverse order, manual duplex), banding and the carrying of a running job from
// one device record to the next.
#pragma once

#include "render/pdev.h"
#include "win/base.h"
#include "win/ddi.h"

#define EMIT_PAGE_SENT 1
#define EMIT_END_OF_DOCUMENT 2
#define EMIT_RESET 3

#define REPLAY_ALL 1
#define REPLAY_FIRST_SIDE 2
#define REPLAY_SECOND_SIDE 3

#define STATE_DOC_STARTED 0x1u

// The spooling policy of a device's settings.
BOOL JobSpools(const PDEV* pdev);
BOOL JobAlsoLive(const PDEV* pdev);

BOOL StartJob(PDEV* pdev);
BOOL FinishDrawnPage(PDEV* pdev);
BOOL EmitOrCollect(PDEV* pdev, DWORD mode);
BOOL EndJob(PDEV* pdev);
BOOL OpenCopySpoolFile(PDEV* pdev);
BOOL ReplaySpool(PDEV* pdev, DWORD kind);
BOOL ReplayJob(PDEV* pdev);
// Closes and deletes the job's temporary files, whatever state the job is in.
void CloseJobFiles(PDEV* pdev);

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL APIENTRY DrvStartPage(SURFOBJ* pso);
BOOL APIENTRY DrvSendPage(SURFOBJ* pso);
BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl);
BOOL APIENTRY DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi);
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
