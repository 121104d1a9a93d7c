#include "portui/SystemProbe.h"

#include "portui/Probe.h"

namespace {

class SystemProbe : public WizardProbe {
 public:
  int ResolveHostName(const char* name, HostAddress& out) override {
    return GetPrinterProbe()->ResolveHostName(name, out);
  }
  int Ping(HostAddress& address) override { return GetPrinterProbe()->Ping(address); }
  int LookupMac(const HostAddress& address, MacAddressRecord& mac) override {
    ArpTable table;
    return table.LookupMac(address, mac);
  }
  int QueryIdentification(const HostAddress& address, std::string& value) override {
    SnmpQuery query;
    int result = query.Open(address);
    if (result == PROBE_OK) result = query.GetValue(PROBE_IDENTIFICATION_OID, value);
    query.Close();
    return result;
  }
};

}  // namespace

WizardProbe& SystemWizardProbe() {
  static SystemProbe probe;
  return probe;
}
