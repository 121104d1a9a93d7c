// The common controls: list views, up-downs, trackbars, progress bars, tab controls, tooltips,
// link controls and image lists, with their notifications through WM_NOTIFY. The controls' window
// classes exist in every process from its start, as they do for a program whose manifest asks for
// version 6 of the common controls; InitCommonControlsEx checks its structure and reports them.
// Headless as the rest of the user interface: the controls keep their full state, answer their
// messages, paint their windows and notify their parents as the user's actions (plat/ui_test.h)
// would on Windows. Not simulated: tree views, IP address controls, virtual list views
// (LVS_OWNERDATA, refused) and the editing of list view labels.
#pragma once

#include "win/user.h"

// ---- Initialisation ------------------------------------------------------------------------------

struct INITCOMMONCONTROLSEX {
  // The caller sets this to sizeof(INITCOMMONCONTROLSEX), 8, before the call, since the structure
  // is checked before it is used.
  DWORD dwSize;
  // Takes an OR of the ICC_ bits below, one for each family of classes wanted.
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The union of the eight bits above it: 0x01 through 0x80 add up to 0xFF. The families from
// ICC_DATE_CLASSES on lie outside it and have to be asked for by name.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_PAGESCROLLER_CLASS 0x00001000
#define ICC_NATIVEFNTCTL_CLASS 0x00002000
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000

// Class names are UTF-16 literals (u"..."), so they fit the W functions even where wchar_t is
// wider than 16 bits.
#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW
#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSW
#define WC_LINK u"SysLink"

// ---- Notifications -------------------------------------------------------------------------------
// Codes are negative numbers carried in NMHDR's UINT code, as Windows defines them.

#define NM_FIRST (0U - 0U)
// The subtraction is unsigned and wraps, which C++ defines: NM_OUTOFMEMORY is 0U - 1 = 0xFFFFFFFF
// and NM_CLICK is 0xFFFFFFFE. The codes therefore compare with NMHDR's UINT code without a sign
// conversion.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)
#define NM_NCHITTEST (NM_FIRST - 14)
#define NM_KEYDOWN (NM_FIRST - 15)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)
#define NM_SETCURSOR (NM_FIRST - 17)
#define NM_CHAR (NM_FIRST - 18)

// Each control counts down from its own base, so that one WM_NOTIFY handler can switch on the code
// alone. LVN_FIRST is 0xFFFFFF9C (-100), and LVN_ITEMCHANGED, one lower, is 0xFFFFFF9B.
#define LVN_FIRST (0U - 100U)
#define HDN_FIRST (0U - 300U)
#define TVN_FIRST (0U - 400U)
#define TTN_FIRST (0U - 520U)
#define TCN_FIRST (0U - 550U)
#define UDN_FIRST (0U - 721U)
#define TRBN_FIRST (0U - 1501U)

// Custom draw (NM_CUSTOMDRAW).
#define CDRF_DODEFAULT 0x00000000
// The CDRF_ values are what a parent returns from NM_CUSTOMDRAW. This one makes the control take
// up a font selected into the HDC or colours changed in the structure.
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_DOERASE 0x00000008
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
// Has the same value as CDRF_NOTIFYITEMDRAW; the stage being answered tells them apart. Returned
// for CDDS_PREPAINT it asks for a notification per item, returned for CDDS_ITEMPREPAINT for one
// per subitem.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040
#define CDRF_SKIPPOSTPAINT 0x00000100

#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
// The four basic stages are numbers and not flags: 3 has the bits of both CDDS_PREPAINT and
// CDDS_POSTPAINT. Compare the whole dwDrawStage for equality instead of testing single bits.
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_ITEMPREERASE (CDDS_ITEM | CDDS_PREERASE)
#define CDDS_ITEMPOSTERASE (CDDS_ITEM | CDDS_POSTERASE)
// Added to an item stage: the painting of a cell begins with CDDS_SUBITEM | CDDS_ITEMPREPAINT,
// which is 0x00030001.
#define CDDS_SUBITEM 0x00020000

#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040
#define CDIS_MARKED 0x0080
#define CDIS_INDETERMINATE 0x0100
#define CDIS_SHOWKEYBOARDCUES 0x0200

struct NMCUSTOMDRAW {
  // NMHDR stands first in each notification structure, so a handler can read the code through an
  // NMHDR pointer and then cast the same lParam to the full type.
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  // Identifies the part being drawn; for a list view this is the item's index.
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;
// The asserts on structure sizes hold the layout to that of 64-bit Windows. Here 4 bytes of
// padding follow dwDrawStage and another 4 follow uItemState, which gives 80.
static_assert(sizeof(NMCUSTOMDRAW) == 80);

// An RGB colour has a zero high byte, so these markers can't be mistaken for one. CLR_NONE and
// CLR_INVALID share a value, and the function or message in question decides which is meant.
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u
#define CLR_INVALID 0xFFFFFFFFu

#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
#define CCM_SETUNICODEFORMAT (CCM_FIRST + 5)
#define CCM_GETUNICODEFORMAT (CCM_FIRST + 6)
#define CCM_SETVERSION (CCM_FIRST + 7)
#define CCM_GETVERSION (CCM_FIRST + 8)

// A marker instead of a string: the control asks its parent for the text when it needs it. Going
// through LONG_PTR extends the -1 to the full width of a pointer. Code that receives such a
// pointer must compare it with this value before reading through it.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW
// Image indexes start at 0, so the negative values are free to mean "ask the parent" (-1) and "no
// image" (-2).
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)

// ---- Image lists ---------------------------------------------------------------------------------

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
// From here on the colour flags are the bits per pixel themselves: 0x18 is 24 and 0x20 is 32.
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILC_MIRROR 0x00002000

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010

extern "C" {

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
void WINAPI InitCommonControls();

// An image list holds images of one size (cx by cy). Add cuts a bitmap into as many images as
// its width holds (a width that is no multiple of cx fails); the list keeps its own copy of the
// pixels, so the caller may delete the bitmap. ReplaceIcon copies an icon's pixels fitted to the
// list's size (-1 appends; a handle that is no icon fails). Indexes of failures are -1; a handle
// that is no live image list fails with ERROR_INVALID_HANDLE.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
// Ends the life of a list made by ImageList_Create. A control still using the handle has to be
// given another one first.
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
// Returns the index of the first image added. With cx of 16, a bitmap 48 wide adds three images,
// and a list that held two returns 2; a bitmap 50 wide fails with -1.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// Takes the mask from the picture itself: pixels of colour crMask become the masked ones, so no
// second bitmap is needed.
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
// Images behind the removed one move down by one, so indexes kept elsewhere, for instance in list
// view items, must be adjusted. An i of -1 empties the list.
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// Returns the previous background colour, so a caller can put it back later.
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
// Draws image i at (x, y): its masked pixels are left alone with ILD_TRANSPARENT or a list
// background of CLR_NONE, else filled with the list's background colour.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);

}  // extern "C"

// The -1 makes ReplaceIcon append instead of replacing; the result is the new image's index, or -1
// on failure.
inline int ImageList_AddIcon(HIMAGELIST himl, HICON hicon) { return ImageList_ReplaceIcon(himl, -1, hicon); }
inline BOOL ImageList_RemoveAll(HIMAGELIST himl) { return ImageList_Remove(himl, -1); }

// ---- List views ----------------------------------------------------------------------------------

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a number in the two low bits, not a set of flags: LVS_LIST (3) contains the bits of
// both LVS_REPORT and LVS_SMALLICON. Mask with this first, then compare.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
// Leaves ownership of the image lists with the program. Without this style a Windows list view
// destroys its lists along with itself, so a list used by two controls needs it.
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_ALIGNTOP 0x0000
#define LVS_ALIGNLEFT 0x0800
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

// Extended styles are kept apart from the window style and travel through
// LVM_SETEXTENDEDLISTVIEWSTYLE. Their bits overlap the LVS_ ones: 0x0002 is LVS_SMALLICON there
// and LVS_EX_SUBITEMIMAGES here.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
// Shows the boxes as state images, number 1 for unchecked and 2 for checked, which is what the
// check state helpers at the end rely on.
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080
#define LVS_EX_FLATSB 0x00000100
#define LVS_EX_REGIONAL 0x00000200
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_UNDERLINEHOT 0x00000800
#define LVS_EX_UNDERLINECOLD 0x00001000
#define LVS_EX_MULTIWORKAREAS 0x00002000
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_BORDERSELECT 0x00008000
#define LVS_EX_DOUBLEBUFFER 0x00010000

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETCALLBACKMASK (LVM_FIRST + 10)
#define LVM_SETCALLBACKMASK (LVM_FIRST + 11)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_SETITEMPOSITION (LVM_FIRST + 15)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
// Takes a POINT through lParam, where LVM_SETITEMPOSITION packs x and y into 16 bits each and
// can't carry larger coordinates.
#define LVM_SETITEMPOSITION32 (LVM_FIRST + 49)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_GETITEMSPACING (LVM_FIRST + 51)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_SETHOTITEM (LVM_FIRST + 60)
#define LVM_GETHOTITEM (LVM_FIRST + 61)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
// The comparison function receives the indexes of the two items; with LVM_SORTITEMS it receives
// their lParam values. A function written for one message gives wrong orders with the other.
#define LVM_SORTITEMSEX (LVM_FIRST + 81)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_SETVIEW (LVM_FIRST + 142)
#define LVM_GETVIEW (LVM_FIRST + 143)
// Names without a suffix stand for the wide messages, the text being UTF-16 throughout.
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

#define LV_VIEW_ICON 0x0000
#define LV_VIEW_DETAILS 0x0001
#define LV_VIEW_SMALLICON 0x0002
#define LV_VIEW_LIST 0x0003

// Bits for LVITEMW's mask: they name the fields that are valid on setting or wanted on reading. A
// field whose bit is missing is ignored, even when it is filled in.
#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008
#define LVIF_INDENT 0x00000010
#define LVIF_NORECOMPUTE 0x00000800
#define LVIF_DI_SETITEM 0x00001000

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_ACTIVATING 0x0020
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
// State images are counted from 1, and 0 means none. The index goes into bits 12 to 15, so
// INDEXTOSTATEIMAGEMASK(2) is 0x2000; an index above 15 would spill past LVIS_STATEIMAGEMASK.
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
#define INDEXTOOVERLAYMASK(i) (static_cast<UINT>(i) << 8)

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares 0x0008 with LVHT_ONITEMSTATEICON, so a test against LVHT_ONITEM (0x000E) also matches a
// point above the client area. Look at iItem as well: it is -1 when no item was hit.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_SUBSTRING 0x0004
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
#define LVFI_NEARESTXY 0x0040

// Bits for LVCOLUMNW's mask, which work as the LVIF_ bits do for items.
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003

// Given in place of a width to LVM_SETCOLUMNWIDTH: -1 fits the column to its items' text and -2
// takes the header's text into account too.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVKF_ALT 0x0001
#define LVKF_CONTROL 0x0002
#define LVKF_SHIFT 0x0004

// Sent before the change, and a parent that returns TRUE refuses it. LVN_ITEMCHANGED follows
// afterwards, when there is nothing left to refuse.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_BEGINRDRAG (LVN_FIRST - 11)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_HOTTRACK (LVN_FIRST - 21)
#define LVN_KEYDOWN (LVN_FIRST - 55)
// Asks the parent for what an item left open with LPSTR_TEXTCALLBACK or I_IMAGECALLBACK. The mask
// of the LVITEMW in NMLVDISPINFOW says which fields to fill.
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_SETDISPINFOW (LVN_FIRST - 78)
#define LVN_GETDISPINFO LVN_GETDISPINFOW
#define LVN_SETDISPINFO LVN_SETDISPINFOW

struct LVITEMW {
  UINT mask;
  int iItem;
  // 0 is the item itself, shown in the first column; 1 and up are the further columns.
  int iSubItem;
  UINT state;
  // Names the bits of state that count, so that one bit can be changed while the others stay as
  // they are.
  UINT stateMask;
  LPWSTR pszText;
  // The size of the buffer in characters, its ending 0 included, when text is read; it plays no
  // part when text is set.
  int cchTextMax;
  int iImage;
  // The program's own value. LVM_SORTITEMS hands it to the comparison function, so it has to
  // identify the row's data without the help of the index.
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  PUINT puColumns;
  int* piColFmt;
  int iGroup;
};
using LVITEM = LVITEMW;
using LPLVITEMW = LVITEMW*;
using LV_ITEM = LVITEMW;
static_assert(sizeof(LVITEMW) == 88);

struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
};
using LVCOLUMN = LVCOLUMNW;
using LPLVCOLUMNW = LVCOLUMNW*;
using LV_COLUMN = LVCOLUMNW;
static_assert(sizeof(LVCOLUMNW) == 56);

struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};
using LVFINDINFO = LVFINDINFOW;
static_assert(sizeof(LVFINDINFOW) == 40);

// The caller fills in pt, in client coordinates, and the control writes the other fields.
struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
};
using LPLVHITTESTINFO = LVHITTESTINFO*;
static_assert(sizeof(LVHITTESTINFO) == 24);

struct NMLISTVIEW {
  NMHDR hdr;
  // An index of -1 in LVN_ITEMCHANGED means that the change applies to every item, so check it
  // before using it as an index.
  int iItem;
  int iSubItem;
  // Compare with uOldState to find what happened: LVIS_SELECTED set here and clear there means
  // that the item has just been selected.
  UINT uNewState;
  UINT uOldState;
  // Holds LVIF_ bits. The two states say something only when LVIF_STATE is among them.
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;
using NM_LISTVIEW = NMLISTVIEW;
static_assert(sizeof(NMLISTVIEW) == 64);

struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  // LVKF_ bits for the keys held down. The fields before it match NMLISTVIEW in order and offset,
  // so code that reads only those can use either type.
  UINT uKeyFlags;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;
static_assert(sizeof(NMITEMACTIVATE) == 72);

struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  // A handler may write clrText and clrTextBk during a prepaint stage and return CDRF_NEWFONT to
  // have them used.
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;
static_assert(sizeof(NMLVCUSTOMDRAW) == 136);

struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};
using NMLVDISPINFO = NMLVDISPINFOW;
using LV_DISPINFO = NMLVDISPINFOW;
static_assert(sizeof(NMLVDISPINFOW) == 112);

#pragma pack(push, 1)
// Packed as in Windows: flags follows wVKey directly at offset 26 and the size is 30, where
// natural alignment would give 28 and 32. The flags field is thus not aligned for a UINT, so read
// it through the structure and not through a UINT pointer.
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
#pragma pack(pop)
using LPNMLVKEYDOWN = NMLVKEYDOWN*;

using PFNLVCOMPARE = int(CALLBACK*)(LPARAM, LPARAM, LPARAM);

// ---- Up-down controls ----------------------------------------------------------------------------

#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
// Takes the window before it in the z-order as its buddy, so the order in which the two are
// created matters.
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK 0x0100

#define UD_MAXVAL 0x7fff
// This is -32767 and not -32768, which keeps the 16-bit range symmetrical.
#define UD_MINVAL (-UD_MAXVAL)

#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
// Passes full 32-bit limits, the lower in wParam and the upper in lParam. UDM_SETRANGE packs both
// into lParam with the upper limit in the low word, so it is bound to UD_MINVAL and UD_MAXVAL.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

// Comes before the position moves, and a nonzero result keeps the old position.
#define UDN_DELTAPOS (UDN_FIRST - 1)

// One step of the acceleration table: once the arrow has been held for nSec seconds, the position
// moves by nInc at a time. The entries of a table go in ascending order of nSec.
struct UDACCEL {
  UINT nSec;
  UINT nInc;
};
using LPUDACCEL = UDACCEL*;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  // The proposed change, not the new position: with iPos 10 and iDelta -1 the control is about to
  // move to 9. The handler may alter it.
  int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;
using NM_UPDOWN = NMUPDOWN;
static_assert(sizeof(NMUPDOWN) == 32);

// ---- Scroll codes (the up-down's and trackbar's WM_HSCROLL and WM_VSCROLL) -----------------------

#ifndef SB_LINEUP
#define SB_LINEUP 0
// The vertical and horizontal names share values, since the message, WM_VSCROLL or WM_HSCROLL,
// already tells the direction. The guard tests SB_LINEUP alone, so a header that defines that name
// before this point has to define the whole group.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#endif

// ---- Trackbars -----------------------------------------------------------------------------------

#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
// Styles of value 0 are defaults and can't be tested with a bitwise AND; test for TBS_VERT
// instead.
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
// Equals TBS_TOP: the same bit moves the ticks to the top of a horizontal trackbar or to the left
// of a vertical one.
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
#define TBS_REVERSED 0x0200
#define TBS_DOWNISLEFT 0x0400

#define TBM_GETPOS (WM_USER)
// Messages from WM_USER up belong to the window class. WM_USER + 1 is this one for a trackbar,
// PBM_SETRANGE for a progress bar and TTM_ACTIVATE for a tooltip, so a message sent to the wrong
// kind of control is still understood, but as something else.
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
// Packs the minimum into the low word of lParam and the maximum into the high one, the reverse of
// UDM_SETRANGE. Limits beyond 16 bits need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_SETBUDDY (WM_USER + 32)
#define TBM_GETBUDDY (WM_USER + 33)

#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
// With this code and TB_THUMBTRACK the position comes in the high word of wParam; for the others
// ask with TBM_GETPOS. The numbers equal the SB_ codes, so a handler may use either set.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// ---- Progress bars -------------------------------------------------------------------------------

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
// Moves by the amount stored with PBM_SETSTEP, while PBM_DELTAPOS brings its own amount in wParam.
#define PBM_STEPIT (WM_USER + 5)
// Takes the limits as two full values in wParam and lParam; PBM_SETRANGE packs them into 16 bits
// each.
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
// The one progress bar message here that is not based on WM_USER: it is the common CCM_SETBKCOLOR,
// 0x2001.
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_GETBKCOLOR (WM_USER + 14)
#define PBM_GETBARCOLOR (WM_USER + 15)
#define PBM_SETSTATE (WM_USER + 16)
#define PBM_GETSTATE (WM_USER + 17)

#define PBST_NORMAL 0x0001
#define PBST_ERROR 0x0002
// States are numbers and not flags: 3 is not an error and a normal state together, so compare for
// equality.
#define PBST_PAUSED 0x0003

struct PBRANGE {
  int iLow;
  int iHigh;
};
using PPBRANGE = PBRANGE*;

// ---- Tab controls --------------------------------------------------------------------------------

#define TCS_SCROLLOPPOSITE 0x0001
#define TCS_BOTTOM 0x0002
// The same bit as TCS_BOTTOM; with TCS_VERTICAL set it means the right side.
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
// wParam gives the direction: TRUE turns a wanted display area into the window rectangle that
// holds it, FALSE turns a window rectangle into the area left for the pages.
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

// Bits for TCITEMW's mask, used as the LVIF_ bits are for list view items.
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Sent while the old tab is still selected, and a parent that returns TRUE keeps it there.
// TCN_SELCHANGE comes after the switch, which is the time to show the new page.
#define TCN_SELCHANGING (TCN_FIRST - 2)

struct TCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
using TCITEM = TCITEMW;
using LPTCITEMW = TCITEMW*;
static_assert(sizeof(TCITEMW) == 40);

// Has no field for the tab: TCM_HITTEST returns the index as its result, or -1, and writes only
// the flags here.
struct TCHITTESTINFO {
  POINT pt;
  UINT flags;
};

#pragma pack(push, 1)
// Packed like NMLVKEYDOWN, with flags at offset 26 and a size of 30.
struct NMTCKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
#pragma pack(pop)

// ---- Tooltips ------------------------------------------------------------------------------------

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTS_NOANIMATE 0x10
#define TTS_NOFADE 0x20
#define TTS_BALLOON 0x40
#define TTS_CLOSE 0x80

// Says that uId is the window handle of the tool and not a number chosen by the program; rect is
// then not used.
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
// Lets the tooltip watch the tool's mouse messages by itself. Without it the program has to pass
// them on with TTM_RELAYEVENT, or the tip won't appear.
#define TTF_SUBCLASS 0x0010
// The program shows and places such a tip itself, with TTM_TRACKACTIVATE and TTM_TRACKPOSITION,
// instead of leaving it to the mouse and the delays.
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
#define TTF_PARSELINKS 0x1000
#define TTF_DI_SETITEM 0x8000

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_SETTIPBKCOLOR (WM_USER + 19)
#define TTM_SETTIPTEXTCOLOR (WM_USER + 20)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_GETTIPBKCOLOR (WM_USER + 22)
#define TTM_GETTIPTEXTCOLOR (WM_USER + 23)
// A width also allows the text to run over several lines; with -1 it stays on one line however
// long it is.
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_ENUMTOOLSW (WM_USER + 58)
#define TTM_GETCURRENTTOOLW (WM_USER + 59)
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_NEWTOOLRECT TTM_NEWTOOLRECTW
#define TTM_GETTOOLINFO TTM_GETTOOLINFOW
#define TTM_SETTOOLINFO TTM_SETTOOLINFOW
#define TTM_GETTEXT TTM_GETTEXTW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
#define TTM_ENUMTOOLS TTM_ENUMTOOLSW

#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFO TTN_GETDISPINFOW
#define TTN_NEEDTEXTW TTN_GETDISPINFOW
#define TTN_NEEDTEXT TTN_NEEDTEXTW

struct TTTOOLINFOW {
  // Tells the control which form of the structure it has been given, so it must be set before any
  // message that carries a TTTOOLINFOW.
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  // Identifies the tool together with hwnd. Later messages such as TTM_DELTOOLW find it by this
  // pair, so both must be the same as when it was added.
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  // May be LPSTR_TEXTCALLBACK, in which case the text is asked for with TTN_GETDISPINFOW.
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
using TOOLINFOW = TTTOOLINFOW;
using TOOLINFO = TTTOOLINFOW;
using LPTOOLINFOW = TTTOOLINFOW*;
using TTTOOLINFO = TTTOOLINFOW;
static_assert(sizeof(TTTOOLINFOW) == 72);
// The sizes of the structure's earlier versions, which the tooltip accepts as well.
#define TTTOOLINFOW_V1_SIZE 56
// Each size ends after one more field: 56 after lpszText, 64 after lParam and 72 after lpReserved.
// With a cbSize of 56 the memory behind lpszText isn't part of the caller's structure and must not
// be touched.
#define TTTOOLINFOW_V2_SIZE 64
#define TTTOOLINFOW_V3_SIZE 72

struct NMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  // Room for 79 characters and the ending 0. For longer text the handler points lpszText to a
  // buffer of its own, which has to outlive the notification.
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
using NMTTDISPINFO = NMTTDISPINFOW;
using LPNMTTDISPINFOW = NMTTDISPINFOW*;
using TOOLTIPTEXTW = NMTTDISPINFOW;
static_assert(sizeof(NMTTDISPINFOW) == 216);

// ---- Link controls -------------------------------------------------------------------------------
// The text carries its links as <a> elements (with optional href and id attributes); the
// control shows the text without the markup and reports a click on a link with NM_CLICK.

#define LWS_TRANSPARENT 0x0001
#define LWS_IGNORERETURN 0x0002
#define LWS_NOPREFIX 0x0004
#define LWS_USEVISUALSTYLE 0x0008
#define LWS_USECUSTOMTEXT 0x0010
#define LWS_RIGHT 0x0020

#define LM_HITTEST (WM_USER + 0x300)
#define LM_GETIDEALHEIGHT (WM_USER + 0x301)
#define LM_SETITEM (WM_USER + 0x302)
#define LM_GETITEM (WM_USER + 0x303)
// One message under two names: the result is the height for the width in wParam, and a SIZE passed
// through lParam receives both measures.
#define LM_GETIDEALSIZE LM_GETIDEALHEIGHT

// Bits for LITEM's mask. iLink picks the link, counted from 0 in the order of the text.
#define LIF_ITEMINDEX 0x00000001
#define LIF_STATE 0x00000002
#define LIF_ITEMID 0x00000004
#define LIF_URL 0x00000008

#define LIS_FOCUSED 0x00000001
#define LIS_ENABLED 0x00000002
#define LIS_VISITED 0x00000004
#define LIS_HOTTRACK 0x00000008
#define LIS_DEFAULTCOLORS 0x00000010

#define MAX_LINKID_TEXT 48
// Gives 2084 characters. An LITEM carries its texts inside itself, 48 and 2084 characters, so a
// copy needs no further ownership but takes over 4 KB, worth knowing before putting many on the
// stack.
#define L_MAX_URL_LENGTH (2048 + 32 + 4)

struct LITEM {
  UINT mask;
  int iLink;
  UINT state;
  UINT stateMask;
  WCHAR szID[MAX_LINKID_TEXT];
  WCHAR szUrl[L_MAX_URL_LENGTH];
};
using PLITEM = LITEM*;

struct LHITTESTINFO {
  POINT pt;
  LITEM item;
};
using PLHITTESTINFO = LHITTESTINFO*;

struct NMLINK {
  NMHDR hdr;
  // Describes the link that was activated; the program tells links apart by iLink, szID or szUrl
  // and opens the target itself.
  LITEM item;
};
using PNMLINK = NMLINK*;

// ---- Message helpers -----------------------------------------------------------------------------
// The helpers Windows offers as macros over the messages above.

inline int ListView_GetItemCount(HWND h) { return static_cast<int>(SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)); }
// Returns the index the item really got, or -1. In a sorting list this can differ from
// item->iItem, so use the result when setting the further columns.
inline int ListView_InsertItem(HWND h, const LVITEMW* item) {
  return static_cast<int>(SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline int ListView_InsertColumn(HWND h, int index, const LVCOLUMNW* column) {
  return static_cast<int>(SendMessageW(h, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
}
inline BOOL ListView_DeleteAllItems(HWND h) { return static_cast<BOOL>(SendMessageW(h, LVM_DELETEALLITEMS, 0, 0)); }
// The search begins after start, so -1 includes item 0. To walk the selection, pass each result
// back in: with items 2 and 5 selected, -1 gives 2, 2 gives 5 and 5 gives -1, which ends the loop.
inline int ListView_GetNextItem(HWND h, int start, UINT flags) {
  return static_cast<int>(SendMessageW(h, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}
inline UINT ListView_GetItemState(HWND h, int i, UINT mask) {
  return static_cast<UINT>(SendMessageW(h, LVM_GETITEMSTATE, static_cast<WPARAM>(i), static_cast<LPARAM>(mask)));
}
// The index goes in wParam, so the item needs neither iItem nor mask. An i of -1 applies the
// change to every item. The structure may live on the stack because SendMessageW returns only
// after the message has been handled.
inline void ListView_SetItemState(HWND h, int i, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  SendMessageW(h, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// Undoes the numbering of the state images: 0x2000 >> 12 is 2 and gives 1 for checked, 0x1000
// gives 0. Without a state image the unsigned 0 - 1 wraps and comes back as -1, which is neither
// TRUE nor FALSE.
inline BOOL ListView_GetCheckState(HWND h, int i) { return static_cast<BOOL>((ListView_GetItemState(h, i, LVIS_STATEIMAGEMASK) >> 12) - 1); }
inline void ListView_SetCheckState(HWND h, int i, BOOL check) {
  // A check gives 0x2000 and no check 0x1000. The mask confines the change to the state image, so
  // selection and focus remain.
  ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
// For sub 0 this sets the item's own text. The text isn't const because LVITEMW uses the same
// pointer for reading; LPSTR_TEXTCALLBACK may be passed as well.
inline void ListView_SetItemText(HWND h, int i, int sub, LPWSTR text) {
  LVITEMW item{};
  item.iSubItem = sub;
  item.pszText = text;
  SendMessageW(h, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// cch counts the ending 0, and longer text is cut to fit. The length that the message returns is
// dropped here, so a caller who needs it sends LVM_GETITEMTEXTW directly.
inline void ListView_GetItemText(HWND h, int i, int sub, LPWSTR text, int cch) {
  LVITEMW item{};
  item.iSubItem = sub;
  item.pszText = text;
  item.cchTextMax = cch;
  SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
inline DWORD ListView_SetExtendedListViewStyle(HWND h, DWORD style) {
  // A wParam of 0 replaces the whole set: passing just LVS_EX_CHECKBOXES also turns off
  // LVS_EX_FULLROWSELECT. To add one style, OR it with the result of LVM_GETEXTENDEDLISTVIEWSTYLE.
  // The return value is the previous set.
  return static_cast<DWORD>(SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
inline int ListView_GetSelectedCount(HWND h) { return static_cast<int>(SendMessageW(h, LVM_GETSELECTEDCOUNT, 0, 0)); }
inline int TabCtrl_GetCurSel(HWND h) { return static_cast<int>(SendMessageW(h, TCM_GETCURSEL, 0, 0)); }
// Returns the tab selected before, or -1. Unlike a click it sends neither TCN_SELCHANGING nor
// TCN_SELCHANGE, so the caller has to switch the page itself.
inline int TabCtrl_SetCurSel(HWND h, int i) { return static_cast<int>(SendMessageW(h, TCM_SETCURSEL, static_cast<WPARAM>(i), 0)); }
// Returns the new tab's index, or -1. Tabs from i on move up by one, so page numbers kept by the
// program have to follow.
inline int TabCtrl_InsertItem(HWND h, int i, const TCITEMW* item) {
  return static_cast<int>(SendMessageW(h, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
}
