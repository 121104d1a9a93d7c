// The groups of the logged-on user from the machine setting "user.groups", and SIDs as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::kernel {

// A SID: identifier authority (48 bits) and sub-authorities.
struct SidValue {
  std::uint64_t authority = 0;
  std::vector<std::uint32_t> subs;
  bool operator==(const SidValue&) const = default;
};

struct GroupEntry {
  std::string name;
  SidValue sid;
  std::uint32_t attributes = 0;  // SE_GROUP_*
};

// "Name:attr,attr;Name=S-1-5-32-545:attr": attrs among enabled, deny-only, mandatory, owner; a name
// without "=SID" is a well-known group (Administrators, Users, Guests, Power Users, Everyone,
// Authenticated Users, INTERACTIVE) or else a group of the machine's domain. nullopt when the text
// is malformed (an empty name, an unknown attribute, a bad SID).
std::optional<std::vector<GroupEntry>> ParseGroups(std::string_view text);

// "S-1-5-32-544" and back; nullopt for text that is not a SID.
std::string SidToText(const SidValue& sid);
std::optional<SidValue> SidFromText(std::string_view text);

// The machine's domain SID prefix (S-1-5-21-a-b-c), made from the computer name.
SidValue MachineDomainSid();

}  // namespace plat::kernel
