// The simulated Windows machine: one folder on the host holding drive C:, the registry and the
// spooler's state. Tests and tools choose and create machines here; the package never calls this.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// The machine this process runs on: the one chosen with UseMachine, else $VX_MACHINE_ROOT, else
// the user's state folder ($XDG_STATE_HOME or ~/.local/state, then "varnex-machine").
std::filesystem::path MachineRoot();

// Switches this process (and the processes it starts) to another machine. Every area that caches
// state of the machine registers a reset with OnMachineChange.
void UseMachine(const std::filesystem::path& root);
void OnMachineChange(std::function<void()> reset);

// Lays out a fresh machine at root: drive C: with the fixed Windows folders and the machine's
// settings file. Returns false when root cannot be written.
bool CreateMachine(const std::filesystem::path& root);

// Folder on the host that holds drive C: of the current machine.
std::filesystem::path DriveRoot(char letter = 'C');

// Machine settings: plain key=value lines in <root>/machine.cfg, read on every call so that every
// process sees changes. Numbers are decimal or 0x-hexadecimal. The keys:
//   os.major, os.minor, os.build, os.sp (service pack major), os.product (1 workstation, 3 server),
//   os.serverr2 (1 on Server 2003 R2), os.arch ("x64")
//   lang.system (system default language and UI language), lang.user (the user's UI language),
//   locale (the user's default locale), as LANGIDs/LCIDs
//   user.name, computer.name, user.groups (see the token functions), screen.width, screen.height,
//   screen.dpi
//   user.groups: the logged-on user's groups, "Name:attr,attr;Name=S-1-5-32-550:attr": attrs among
//     enabled, deny-only, mandatory, owner (deny-only wins over enabled); a name without "=SID" is a
//     well-known group (Administrators, Users, Guests, Power Users, Everyone, Authenticated Users,
//     INTERACTIVE) or else a group of the machine's domain. Malformed text makes token calls fail
//     with ERROR_INVALID_DATA.
//   disk.c.free, disk.c.total (bytes; any drive letter): the free and total space GetDiskFreeSpaceExW
//     reports for the drive instead of the host's
//   user.session (the user's session id, 1), user.loggedon (0: nobody at the console),
//   account.system (programs that run as the spooler's system account, see plat/process.h)
//   clock.speed (simulated milliseconds per real one, see plat/clock.h), timezone.bias (minutes,
//   UTC = local + bias), timezone.name
//   net.ipv4: the addresses of the machine's one network adapter, "a.b.c.d/len,..." (none by
//     default: the machine has loopback alone, whatever the host has); net.ipv6 (0 or 1, default 1);
//     net.ipv6.addresses (the adapter's IPv6 addresses, "addr[/len],...");
//     net.gateway (the adapter's default gateway); net.arp ("a.b.c.d=00-1B-2C-3D-4E-5F,..." the
//     adapter's neighbours); net.hosts ("name=address,..." names the machine resolves besides
//     localhost and its computer name); net.external (1 lets sockets reach beyond loopback). See
//     win/winsock.h and win/iphlp.h.
//   services.absent: built-in services (Spooler, stisvc) the machine lacks, comma-separated
std::string MachineSetting(std::string_view key, std::string_view fallback = {});
bool SetMachineSetting(std::string_view key, std::string_view value);

}  // namespace plat
