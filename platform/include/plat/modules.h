// Notifications of the loaded libraries that other areas of the platform send: the thread code at
// the start and end of every thread, the process code when the process ends.
#pragma once

namespace plat {

// DLL_THREAD_ATTACH / DLL_THREAD_DETACH to the entry point of every loaded library that has not
// turned them off with DisableThreadLibraryCalls, in load order.
void ThreadAttachModules();
void ThreadDetachModules();
// DLL_PROCESS_DETACH (with a non-NULL reserved argument, as at process exit) to every loaded
// library, last loaded first. The libraries stay mapped.
void DetachModulesAtExit();

}  // namespace plat
