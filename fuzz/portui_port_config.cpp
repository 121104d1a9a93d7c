// The configuration dialog's handling of a port's records from any bytes: two records as the
// monitor may answer them (texts without terminators, any numbers) are shown, switched between
// protocols, turned into a template for the finish page's summary and written back from any typed
// fields, without reading or writing outside a member.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portui/NewPort.h"
#include "portui/PortConfig.h"

namespace {

// The next text of the input: its length byte, then that many UTF-16 units.
std::u16string NextText(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return {};
  std::size_t units = *data++ % 160;
  --size;
  std::u16string text;
  for (std::size_t i = 0; i < units && size >= 2; ++i, data += 2, size -= 2)
    text.push_back(static_cast<char16_t>(data[0] | (data[1] << 8)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PORT_DATA_1 portData;
  CONFIG_EX_DATA_1 configEx;
  std::memset(&portData, 0, sizeof portData);
  std::memset(&configEx, 0, sizeof configEx);
  std::size_t n = size < sizeof portData ? size : sizeof portData;
  std::memcpy(&portData, data, n);
  data += n;
  size -= n;
  n = size < sizeof configEx ? size : sizeof configEx;
  std::memcpy(&configEx, data, n);
  data += n;
  size -= n;

  PortConfigView view = ViewPortConfig(&portData, configEx);
  TerminatePortTexts(&portData, &configEx);
  if (view.address.size() > CONFIG_EX_ADDRESS_LEN || view.queue.size() > MAX_QUEUENAME_LEN ||
      view.community.size() > MAX_SNMP_COMMUNITY_STR_LEN)
    std::abort();

  PortConfigFields fields;
  fields.portName = NextText(data, size);
  fields.address = NextText(data, size);
  fields.portNumber = NextText(data, size);
  fields.queue = NextText(data, size);
  fields.deviceIndex = NextText(data, size);
  fields.community = NextText(data, size);
  std::uint8_t flags = size ? *data : 0;
  fields.snmp = flags & 1;
  fields.raw = flags & 2;
  fields.lpr = flags & 4;
  fields.doubleSpool = flags & 8;
  if (flags & 16) {
    SelectLprProtocol(&portData);
  } else {
    SelectRawProtocol(&portData, fields.portNumber.c_str());
  }
  int code = ApplyPortConfigFields(fields, &portData, &configEx);
  if (code != 0 && ConfigMessageString(code) == 0) std::abort();
  // Every text member the dialog wrote ends within it.
  if (code == 0 && (portData.sztPortName[MAX_PORTNAME_LEN - 1] || portData.sztHostAddress[MAX_NETWORKNAME_LEN - 1] ||
                    portData.sztQueue[MAX_QUEUENAME_LEN - 1] || portData.sztIPAddress[MAX_IPADDR_STR_LEN - 1] ||
                    portData.sztSNMPCommunity[MAX_SNMP_COMMUNITY_STR_LEN - 1] ||
                    configEx.sztAddress[CONFIG_EX_ADDRESS_LEN - 1] || configEx.sztMacAddress[CONFIG_EX_MAC_LEN - 1]))
    std::abort();

  CPortEntry entry = EntryFromCustomSettings(portData);
  FinishSummary summary = SummarizeNewPort(&entry, flags & 32, fields.community.c_str(), u"YES", u"NO");
  if (summary.protocol.empty()) std::abort();
  return 0;
}
