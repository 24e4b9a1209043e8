#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace plat {

// [SECTION] Thread

Thread::Thread(std::function<void()> body) : done_(std::make_shared<Done>()) {
    thread_ = std::thread([done = done_, body = std::move(body)]() mutable {
        body();
        // The body's captures go first, so that a finished thread holds nothing of its owner's.
        body = nullptr;
        std::lock_guard<std::mutex> hold(done->mutex);
        done->finished = true;
        done->changed.notify_all();
    });
}

Thread::Thread(void (*procedure)(void*), void* argument)
    : Thread(std::function<void()>([procedure, argument] { procedure(argument); })) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Release();
        done_ = std::move(other.done_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Thread::~Thread() { Release(); }

void Thread::Release() {
    if (!thread_.joinable()) return;
    if (Finished())
        thread_.join();
    else
        thread_.detach();
}

bool Thread::Finished() const {
    if (!thread_.joinable()) return true;
    std::lock_guard<std::mutex> hold(done_->mutex);
    return done_->finished;
}

void Thread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::JoinFor(uint32_t ms) {
    if (!thread_.joinable()) return true;
    if (ms == kInfinite) {
        thread_.join();
        return true;
    }
    {
        std::unique_lock<std::mutex> hold(done_->mutex);
        if (!done_->changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return done_->finished; }))
            return false;
    }
    // The body has returned; only the thread's own exit is left to wait for.
    thread_.join();
    return true;
}

// [SECTION] Event

Event::Event(Kind kind, bool initiallySet) : set_(initiallySet), manual_(kind == kManualReset) {}

void Event::Set() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (set_) return;
    set_ = true;
    ++sets_;
    // An auto-reset event lets one waiter through, so waking more would only make them sleep again.
    if (manual_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = false;
}

bool Event::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    // A manual-reset event releases every thread that waited when it was set, even when Reset
    // follows before a released thread runs again.
    const uint64_t setsBefore = sets_;
    auto isSet = [&] { return set_ || (manual_ && sets_ != setsBefore); };
    if (ms == kInfinite)
        changed_.wait(hold, isSet);
    else if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), isSet))
        return false;
    if (!manual_) set_ = false;
    return true;
}

// [SECTION] Locks

CriticalSection::CriticalSection(uint32_t spinCount) : spin_(LogicalProcessorCount() > 1 ? spinCount : 0) {}

void CriticalSection::Enter() {
    for (uint32_t round = 0; round < spin_; ++round) {
        if (mutex_.try_lock()) return;
        SpinPause();
    }
    mutex_.lock();
}

void CriticalSection::Leave() { mutex_.unlock(); }

bool CriticalSection::TryEnter() { return mutex_.try_lock(); }

// [SECTION] Clock

uint32_t NowMs() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint64_t NowUs() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

uint64_t ProcessCpuUs() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void SleepMs(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SleepUntilMs(uint32_t due) {
    // Each round sleeps what is left by this clock; sleep_for never returns early, but the
    // millisecond readings truncate, so one more short round may follow.
    for (uint32_t now = NowMs(); !MsReached(now, due); now = NowMs()) SleepMs(due - now);
}

// [SECTION] The machine and the program

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return "./";
    std::string folder(path, static_cast<std::size_t>(length));
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return "./";
    folder.resize(slash + 1);
    return folder;
}

int LogicalProcessorCount() {
    // The processors this process may use, not all that are online: in a container or under
    // taskset, more workers than processors would only take turns spinning.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count > 0) return count;
    }
    unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? static_cast<int>(online) : 1;
}

bool HaveAddressRoom(uint64_t bytes) {
    // Reserved, never touched: the limit counts the reservation, the machine's memory does not.
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

bool AddressLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

uint64_t ThreadStackBytes() {
    rlimit limit{};
    // Without a limit the threads get the system's fallback size.
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return uint64_t{8} << 20;
    return limit.rlim_cur;
}

void FitAddressLimit() {
    if (AddressLimited()) mallopt(M_ARENA_MAX, 2);
}

namespace {
// Enough for a box's widgets and the font database the first box may load.
constexpr size_t kBoxReserveBytes = size_t{32} << 20;
void* boxreserve = nullptr;
}  // namespace

void HoldBoxReserve() {
    if (boxreserve || !AddressLimited()) return;
    void* p = mmap(nullptr, kBoxReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) boxreserve = p;
}

void ReleaseBoxReserve() {
    if (!boxreserve) return;
    munmap(boxreserve, kBoxReserveBytes);
    boxreserve = nullptr;
}

int PhysicalCoreCount(const std::string& sysroot) {
    // Counting logical processors and halving on the hyper-threading flag is wrong on most
    // machines (the flag is set on nearly every multi-core processor), so the system's own
    // topology says which logical processors share a core.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return LogicalProcessorCount();
    std::vector<std::pair<long, long>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        std::string dir = sysroot + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        long package = -1, core = -1;
        FILE* f = std::fopen((dir + "physical_package_id").c_str(), "r");
        if (f) {
            if (std::fscanf(f, "%ld", &package) != 1) package = -1;
            std::fclose(f);
        }
        f = std::fopen((dir + "core_id").c_str(), "r");
        if (f) {
            if (std::fscanf(f, "%ld", &core) != 1) core = -1;
            std::fclose(f);
        }
        if (package < 0 || core < 0) return LogicalProcessorCount();
        std::pair<long, long> id{package, core};
        if (std::find(cores.begin(), cores.end(), id) == cores.end()) cores.push_back(id);
    }
    return cores.empty() ? LogicalProcessorCount() : static_cast<int>(cores.size());
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters Cpuid(unsigned leaf) {
    CpuidRegisters r;
    if (!__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx)) r = CpuidRegisters{};
    return r;
}

// The register states the operating system saves on a switch (XCR0); only asked when OSXSAVE
// says the instruction is there. Written out so that no -mxsave is needed.
uint64_t SavedRegisterStates() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

uint32_t CpuFeatureFlags1Ecx() { return Cpuid(1).ecx; }

std::string CpuVendorText() {
    CpuidRegisters r = Cpuid(0);
    char text[13] = {};
    std::memcpy(text, &r.ebx, 4);
    std::memcpy(text + 4, &r.edx, 4);
    std::memcpy(text + 8, &r.ecx, 4);
    return text;
}

bool CpuHasSse41() { return (Cpuid(1).ecx & bit_SSE4_1) != 0; }

bool CpuHasAvx() {
    unsigned ecx = Cpuid(1).ecx;
    if ((ecx & bit_AVX) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
    const uint64_t kSseAndAvxStates = 0x6;
    return (SavedRegisterStates() & kSseAndAvxStates) == kSseAndAvxStates;
}

bool CpuHasAvx2() { return CpuHasAvx() && (Cpuid(7).ebx & bit_AVX2) != 0; }

#else

uint32_t CpuFeatureFlags1Ecx() { return 0; }
std::string CpuVendorText() { return {}; }
bool CpuHasSse41() { return false; }
bool CpuHasAvx() { return false; }
bool CpuHasAvx2() { return false; }

#endif

// [SECTION] Files named by a user or a scene

int OpenRegularFile(const char* path, int64_t* size) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // The name may have been given to a pipe since: the open must not wait for a writer, and what
    // was opened is looked at again.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int flags = -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = ::fcntl(fd, F_GETFL)) < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (size) *size = st.st_size;
    return fd;
}

bool ReadRegularFile(const char* path, size_t limit, std::vector<uint8_t>* bytes) {
    int64_t size = 0;
    int fd = OpenRegularFile(path, &size);
    if (fd < 0) return false;
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= limit;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < bytes->size()) {
            ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes->size();
    }
    ::close(fd);
    return ok;
}

}  // namespace plat
