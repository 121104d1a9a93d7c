// The machine's clock. Every process of a machine sees one simulated time, which a test may run
// faster than real time; every time-out of the platform (Sleep, waits, timers) is counted on it.
#pragma once

#include <chrono>
#include <cstdint>

namespace plat {

// Simulated milliseconds since the machine's clock started (GetTickCount64's value).
std::uint64_t ClockMilliseconds();
// Simulated nanoseconds on the same scale, for the performance counter.
std::int64_t ClockNanoseconds();
// Simulated UTC wall time in 100-nanosecond units since 1 January 1601 (a FILETIME's value).
std::uint64_t ClockFileTime();

// The real (host steady clock) instant at which a time-out of `milliseconds` simulated milliseconds
// from now ends; time_point::max() for INFINITE (0xFFFFFFFF). A wait keeps the deadline it started
// with when the speed changes meanwhile.
std::chrono::steady_clock::time_point RealDeadline(std::uint32_t milliseconds);
// The same for a 64-bit count of simulated milliseconds (no INFINITE).
std::chrono::steady_clock::time_point RealDeadline64(std::uint64_t milliseconds);

// How many simulated milliseconds pass in one real millisecond. It comes from $VX_CLOCK_SPEED, else
// the machine setting "clock.speed", else 1, when the machine's clock first starts; SetClockSpeed
// changes it for every process of the machine without making time jump.
double ClockSpeed();
// False when speed is not a positive finite number.
bool SetClockSpeed(double speed);

}  // namespace plat
