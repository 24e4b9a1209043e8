// Threads, events, locks, the clock and a few facts about the machine and the program.
//
// The physics thread, its worker pool and the GUI thread talk through these. Everything here is
// safe to use from any thread unless a function says otherwise.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

// A time-out that never expires (waits and joins).
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// [SECTION] Thread

// A started thread, owned by one object. The body must not throw: an escaping exception ends
// the program.
//
// Destruction (and move-assignment onto a thread that is still owned) joins a thread whose body
// has returned. A thread whose body is still running is detached instead and runs on alone; this
// is what lets shutdown give up on a thread after a bounded JoinFor. Whatever such a body still
// touches must outlive it.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body);
    Thread(void (*procedure)(void*), void* argument);
    Thread(Thread&& other) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // True while this object owns a thread that has not been joined.
    bool Joinable() const { return thread_.joinable(); }
    // True when the body has returned (also for an empty or joined object).
    bool Finished() const;
    // Waits for the body to return and joins. Does nothing when not joinable.
    void Join();
    // Waits at most `ms` (kInfinite: forever) for the body to return; joins and returns true when
    // it did (also when not joinable), returns false and stays joinable when it did not.
    bool JoinFor(uint32_t ms);

private:
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    void Release();

    std::shared_ptr<Done> done_;  // shared with the running body, which sets `finished` last
    std::thread thread_;
};

// [SECTION] Event

// A signal that threads wait for. Auto-reset: each Set releases one waiter (or the next Wait)
// and the release clears it. Manual-reset: stays set, releasing every waiter, until Reset.
// Setting an event that is already set changes nothing: two Sets before a Wait release once.
// A Set of a manual-reset event releases every thread waiting at that moment, even when Reset
// follows at once.
class Event {
public:
    enum Kind { kAutoReset, kManualReset };

    explicit Event(Kind kind, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was set within `ms` (0: only test it; kInfinite: wait forever).
    bool Wait(uint32_t ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
    uint64_t sets_ = 0;  // Sets that found the event clear
    const bool manual_;
};

// [SECTION] Locks

// A recursive lock: the owning thread may enter again and must leave as often as it entered.
// Enter first retries for `spinCount` rounds before it blocks, which pays off for locks held only
// for a few instructions; on a single processor the spin is skipped, as it could only waste the
// time slice of the owner.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0);
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();
    bool TryEnter();

private:
    std::recursive_mutex mutex_;
    const uint32_t spin_;
};

// Holds a critical section for the life of the guard.
class Lock {
public:
    explicit Lock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~Lock() { section_.Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CriticalSection& section_;
};

// A hint to the processor inside a spin-wait loop (lets the sibling hyper-thread run).
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// [SECTION] Clock

// Milliseconds of a monotonic clock, wrapping modulo 2^32 (about every 49.7 days). Compare two
// readings only through their unsigned difference, or with MsReached.
uint32_t NowMs();
// Microseconds of the same clock, for statistics and benchmarks; does not wrap.
uint64_t NowUs();
// Microseconds of processor time all of this process's threads have run.
uint64_t ProcessCpuUs();
// True when the clock reading `now` is at or after `due`, across a wrap of the counter, for
// times less than 2^31 ms (24.8 days) apart.
constexpr bool MsReached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }
// Sleeps at least `ms` milliseconds; 0 gives up the rest of the time slice.
void SleepMs(uint32_t ms);
// Sleeps until NowMs() has reached `due`; returns at once when it already has.
void SleepUntilMs(uint32_t due);

// [SECTION] The machine and the program

// The folder that holds the running program, ending with '/'; "./" if it cannot be found.
std::string ProgramFolder();
// Logical processors this process may run on; at least 1.
int LogicalProcessorCount();
// Whether `bytes` more address space can be had now. Under an address-space limit (`ulimit -v`)
// the libraries beneath us (the software renderer's compiler, the thread runtimes) do not survive
// running out: a step that needs much asks here first.
bool HaveAddressRoom(uint64_t bytes);
// Under an address-space limit, a thread's first allocation no longer reserves a heap of its own
// (64 MB of address space each, with dozens of threads most of what the program takes): the
// threads share two. Without a limit nothing changes. Before the first thread starts.
void FitAddressLimit();
// Whether the process runs under an address-space limit.
bool AddressLimited();
// Under an address-space limit, address space held back for the message boxes: the toolkit lays out
// a box's text (and loads its fonts the first time) with allocations it cannot survive failing, so
// a box that says memory ran out would end the program instead. Reserved, never touched: it costs
// the machine no memory. Without a limit nothing is held.
void HoldBoxReserve();
// Gives the held room back to the allocator for the box about to show.
void ReleaseBoxReserve();
// The address space a new thread's stack takes (the system's default size).
uint64_t ThreadStackBytes();

// Physical processor cores: the distinct (package, core) pairs of the processors this process may
// run on, as the system's topology under `sysroot` (normally "/sys") names them. Falls back to
// LogicalProcessorCount when the topology cannot be read.
int PhysicalCoreCount(const std::string& sysroot = "/sys");
// The processor's 12-character vendor text ("GenuineIntel", "AuthenticAMD", ...); empty on
// processors other than x86.
std::string CpuVendorText();

// Processor features usable by this program (the instructions exist and, for AVX, the operating
// system saves the wide registers). Each call asks the processor, which is slow inside virtual
// machines: probe once at start-up. All false on processors other than x86.
bool CpuHasSse41();
bool CpuHasAvx();
bool CpuHasAvx2();
// The feature word ECX of processor information leaf 1 (SSE3 bit 0, SSSE3 bit 9, SSE4.1 bit 19,
// SSE4.2 bit 20, ...), for probes that walk the bits themselves; 0 on processors other than x86.
uint32_t CpuFeatureFlags1Ecx();

// [SECTION] Files named by a user or a scene

// Opens the file for reading and gives its size: a descriptor to close, or -1 unless it is a
// regular file. A named pipe, a device or a socket is refused before it is opened for reading,
// and what is opened is never waited for: opening or reading those can block for ever.
int OpenRegularFile(const char* path, int64_t* size);
// The whole of such a file, when it holds at most `limit` bytes; false otherwise.
bool ReadRegularFile(const char* path, size_t limit, std::vector<uint8_t>* bytes);

}  // namespace plat
