// The roots of the class library: run-time class records (for IsKindOf and creating an object by
// its class, as AfxBeginThread does) and the message map that CCmdTarget carries.
#pragma once

#include "win/user.h"

class CObject;
class CCmdTarget;

// What a class declares with DECLARE_DYNAMIC or DECLARE_DYNCREATE.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;
  CObject* (*m_pfnCreateObject)();  // null unless the class is DECLARE_DYNCREATE
  // A new object of the class, or null when it cannot be made by name.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
  static const CRuntimeClass* GetThisClass();
};

#define RUNTIME_CLASS(theClass) (theClass::GetThisClass())
#define DECLARE_DYNAMIC(theClass) \
 public: \
  static const CRuntimeClass* GetThisClass(); \
  const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(theClass) \
  DECLARE_DYNAMIC(theClass) \
  static CObject* CreateObject();
#define IMPLEMENT_DYNAMIC(theClass, baseClass) \
  const CRuntimeClass* theClass::GetThisClass() { \
    static const CRuntimeClass cls{#theClass, RUNTIME_CLASS(baseClass), nullptr}; \
    return &cls; \
  } \
  const CRuntimeClass* theClass::GetRuntimeClass() const { return theClass::GetThisClass(); }
#define IMPLEMENT_DYNCREATE(theClass, baseClass) \
  CObject* theClass::CreateObject() { return new theClass; } \
  const CRuntimeClass* theClass::GetThisClass() { \
    static const CRuntimeClass cls{#theClass, RUNTIME_CLASS(baseClass), &theClass::CreateObject}; \
    return &cls; \
  } \
  const CRuntimeClass* theClass::GetRuntimeClass() const { return theClass::GetThisClass(); }

namespace vxmfc {

// One message-map entry. message is the window message, or one of the pseudo-messages below;
// WM_COMMAND and WM_NOTIFY entries also match a notification code and a range of control ids.
// fn runs the handler on the object and says whether the message was handled.
using MsgThunk = bool (*)(CCmdTarget* self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
struct MsgMapEntry {
  UINT message;
  UINT code;
  UINT firstId;
  UINT lastId;
  const UINT* registered;  // ON_REGISTERED_MESSAGE: the variable that holds the message's id
  MsgThunk fn;
};
struct MsgMap {
  const MsgMap* (*base)();
  const MsgMapEntry* entries;  // ends with an entry whose fn is null
};

// Pseudo-messages of the tables: any WM_CTLCOLOR* message, and messages reflected from a parent
// back to the control they concern.
constexpr UINT kCtlColorAny = 0x0019;
constexpr UINT kReflectBase = 0xBC00;
constexpr UINT kRegistered = 0xFFFFFFFFu;

// The first entry for message (and for WM_COMMAND/WM_NOTIFY the code and id) in map and its bases.
const MsgMapEntry* FindEntry(const MsgMap* map, UINT message, UINT code, UINT id);

}  // namespace vxmfc

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  // Runs the handler of a WM_COMMAND notification (code 0 for menu items and BN_CLICKED) from
  // this object's message map; FALSE when it has none.
  virtual BOOL OnCmdMsg(UINT id, int code);

 protected:
  static const vxmfc::MsgMap* GetThisMessageMap();
  virtual const vxmfc::MsgMap* GetMessageMap() const;
  // Runs the table's handler for message; false when there is none.
  // realMessage: the message the handler is told (for pseudo-messages such as kCtlColorAny).
  bool DispatchMapped(UINT message, UINT code, UINT id, WPARAM wp, LPARAM lp, LRESULT* result, UINT realMessage = 0);

  friend class CWnd;
  friend class CWinThread;
};
