// Every header of the class library, for the dialog programs.
#pragma once

#include "mfc/app.h"
#include "mfc/commctl.h"
#include "mfc/controls.h"
#include "mfc/ddx.h"
#include "mfc/dialog.h"
#include "mfc/gdi.h"
#include "mfc/menu.h"
#include "mfc/msgmap.h"
#include "mfc/object.h"
#include "mfc/ole.h"
#include "mfc/sheet.h"
#include "mfc/string.h"
#include "mfc/types.h"
#include "mfc/wnd.h"
