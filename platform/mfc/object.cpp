// Run-time classes and message maps.
#include "mfc/object.h"

#include "mfc/msgmap.h"

// Supports run-time class checks and finds the handler for a message. Both work by walking a chain
// from the most derived class to its base until a null link. DispatchMapped gets the object's own
// map from the virtual GetMessageMap, lets FindEntry search it and calls the entry found; OnCmdMsg
// feeds commands into the same path.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

const CRuntimeClass* CObject::GetThisClass() {
  static const CRuntimeClass cls{"CObject", nullptr, nullptr};
  return &cls;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace vxmfc {

const MsgMapEntry* FindEntry(const MsgMap* map, UINT message, UINT code, UINT id) {
  // Commands and notifications, reflected or not, must also match on code. Only the ones not
  // reflected are matched on the id range as well.
  bool keyed = message == WM_COMMAND || message == WM_NOTIFY || message == kReflectBase + WM_COMMAND ||
               message == kReflectBase + WM_NOTIFY;
  bool ranged = message == WM_COMMAND || message == WM_NOTIFY;
  for (; map; map = map->base ? map->base() : nullptr) {
    // An entry without a function ends the table. Derived maps are searched first, so their
    // entries win over the base's.
    for (const MsgMapEntry* e = map->entries; e && e->fn; ++e) {
      if (e->message == kRegistered) {
        // A registered message gets its number at run time, so the entry points to the variable
        // that holds it. Zero there means not registered and matches nothing.
        if (e->registered && *e->registered == message && message != 0) return e;
        continue;
      }
      if (e->message != message) continue;
      if (keyed && e->code != code) continue;
      if (ranged && (id < e->firstId || id > e->lastId)) continue;
      return e;
    }
  }
  return nullptr;
}

}  // namespace vxmfc

const vxmfc::MsgMap* CCmdTarget::GetThisMessageMap() {
  static const vxmfc::MsgMapEntry entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const vxmfc::MsgMap map{nullptr, entries};
  return &map;
}

const vxmfc::MsgMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchMapped(UINT message, UINT code, UINT id, WPARAM wp, LPARAM lp, LRESULT* result,
                                UINT realMessage) {
  const vxmfc::MsgMapEntry* e = vxmfc::FindEntry(GetMessageMap(), message, code, id);
  if (!e) return false;
  LRESULT r = 0;
  // The handler sees realMessage when one is given, so the number looked up may differ from the
  // one passed on.
  bool handled = e->fn(this, realMessage ? realMessage : message, wp, lp, &r);
  if (handled && result) *result = r;
  return handled;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code) {
  return DispatchMapped(WM_COMMAND, static_cast<UINT>(code), id, MAKEWPARAM(id, code), 0, nullptr) ? TRUE : FALSE;
}
