#include "ulm/Log.h"

// The log's lock and the thread that delivers the logs on a signal: one of the core's allowed uses of the
// system layer (docs/architecture.md).
#include "ulm/system/Mutex_PT.h"
#include "ulm/system/Thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace ulm
{

namespace
{

// One raised log in the shared list, in raise order. A SUCCESS log is kept only so that its thread can
// still take it; it never reaches the output.
struct Entry
{
    Log log;
    UInt_64 seq;
    bool dead; // taken by GetLastLog, or a SUCCESS log that a later raise of its thread replaced
};

// The list grows by doubling: the exact-size array that the output receives, grown on every raise, made
// raising n logs cost O(n^2). Entries stay sorted by seq, so a thread finds its last log by search.
class LogList
{
private:
    Entry* data = nullptr;
    UInt_64 size = 0;
    UInt_64 capacity = 0;
    UInt_64 deadCount = 0;

    void Remove(bool successToo)
    {
        UInt_64 kept = 0;
        for (UInt_64 i = 0; i < size; ++i)
        {
            if (data[i].dead || (successToo && data[i].log.GetType() == LogType::SUCCESS))
                continue;
            if (kept != i)
                data[kept] = std::move(data[i]);
            ++kept;
        }
        for (UInt_64 i = kept; i < size; ++i)
            data[i].~Entry();
        size = kept;
        deadCount = 0;
    }

public:
    UInt_64 Size() const { return size; }
    const Entry& operator[](UInt_64 i) const { return data[i]; }

    // Drops the entry when memory runs out: there is nowhere left to report that.
    void Push(Entry&& entry)
    {
        if (size == capacity)
        {
            UInt_64 newCapacity = capacity ? capacity * 2 : 64;
            Entry* buf = static_cast<Entry*>(::operator new(newCapacity * sizeof(Entry), std::nothrow));
            if (!buf)
                return;
            for (UInt_64 i = 0; i < size; ++i)
            {
                new (buf + i) Entry(std::move(data[i]));
                data[i].~Entry();
            }
            ::operator delete(data);
            data = buf;
            capacity = newCapacity;
        }
        new (data + size) Entry(std::move(entry));
        ++size;
    }

    Entry* Find(UInt_64 seq)
    {
        // A thread usually asks right after its own raise, when its log is the newest.
        if (size && data[size - 1].seq == seq)
            return data[size - 1].dead ? nullptr : &data[size - 1];
        UInt_64 low = 0;
        UInt_64 high = size;
        while (low < high)
        {
            UInt_64 mid = low + (high - low) / 2;
            if (data[mid].seq < seq)
                low = mid + 1;
            else
                high = mid;
        }
        return low < size && data[low].seq == seq && !data[low].dead ? &data[low] : nullptr;
    }

    void Kill(Entry& entry)
    {
        entry.dead = true;
        ++deadCount;
        while (size && data[size - 1].dead)
        {
            data[--size].~Entry();
            --deadCount;
        }
        // Taken logs between other threads' logs leave holes; closing them when they are the majority
        // keeps the list within twice its live size at O(1) per raise.
        if (deadCount > 64 && deadCount > size / 2)
            Remove(false);
    }

    // Once no thread can take its last log any more, its SUCCESS logs can go as well.
    void RemoveSuccess() { Remove(true); }
};

struct LogState
{
    Mutex lock; // guards list, nextSeq and committedBelow
    LogList list;
    UInt_64 nextSeq = 1;
    // A thread's last log raised before this has joined the list for good: OnExit took it.
    UInt_64 committedBelow = 1;
    std::atomic<bool> immediate{false};
    // The defaults are defined with the console and files they use (src/io/LogOutput.cpp); their addresses
    // are fixed at link time, so they hold before any static initialiser runs.
    std::atomic<LogRaisedCb> raisedCb{&Log::DefaultRaisedCb};
    std::atomic<LogOutputCb> outputCb{&Log::DefaultOutputCb};
    Mutex delivery; // one delivery at a time; held while the output callback runs
    bool delivered = false;

    LogState()
    {
        lock.Initialize();
        delivery.Initialize();
    }
};

// Built on first use and never destroyed, so logs raised during static initialisation or destruction
// of other files find it alive.
LogState& State()
{
    static LogState* state = new LogState();
    return *state;
}

const LogState& forceInit = State();

// Plain values only: a thread-local with a destructor would be gone while static destruction still logs.
thread_local UInt_64 lastSeq = 0; // seq of this thread's newest log, 0 when it has none to take
thread_local bool delivering = false;

class Held
{
private:
    Mutex& mutex;

public:
    explicit Held(Mutex& mutex) : mutex(mutex) { mutex.Lock(); }
    ~Held() { mutex.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// With s.delivery held. The list is copied out under the lock and the callback runs without it, so logs
// that the callback raises (a failing write) join the list instead of waiting on it.
void DeliverHeld(LogState& s)
{
    Array<Log, UInt_64> logs;
    {
        Held held(s.lock);
        s.committedBelow = s.nextSeq;
        s.list.RemoveSuccess();
        Array<Log, UInt_64> all(s.list.Size());
        for (UInt_64 i = 0; i < s.list.Size(); ++i)
            all[i] = s.list[i].log;
        logs = std::move(all);
    }
    s.delivered = true;
    LogOutputCb cb = s.outputCb.load();
    if (cb)
        cb(logs);
}

// A delivery that ends the process (std::terminate, exit() from the output callback) starts again on the
// thread that already delivers: the flag keeps it from waiting on itself.
void Deliver(LogState& s, bool always)
{
    if (delivering)
        return;
    Held held(s.delivery);
    if (!always && s.delivered)
        return;
    delivering = true;
    DeliverHeld(s);
    delivering = false;
}

// For the ways out of the process other than the end of main: delivers unless that happened already.
void DeliverIfDue()
{
    Deliver(State(), false);
}

std::terminate_handler previousTerminate = nullptr;

// An exception out of a thread's callback, or any other way into std::terminate, ends the process
// as before, once the logs are out.
[[noreturn]] void OnTerminate()
{
    DeliverIfDue();
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

int signalPipe[2] = {-1, -1};
pid_t watchedPid = 0;
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

// Restores the default disposition and raises the signal again, so the process ends as it says. In a
// handler the signal stays blocked until the handler returns.
void RaiseAsDefault(int sig)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Only what is safe in a handler: the watcher thread does the work.
void OnSignal(int sig)
{
    int saved = errno;
    // A second signal while the logs are still on their way ends the process at once; so does any signal
    // in a forked child, which has no watcher and shares the pipe with its parent's.
    if (getpid() != watchedPid || signalled.exchange(true))
        RaiseAsDefault(sig);
    else
    {
        unsigned char number = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = write(signalPipe[1], &number, 1);
    }
    errno = saved;
}

UInt_32 DeliverOnSignal(void*)
{
    unsigned char number = 0;
    for (;;)
    {
        ssize_t n = read(signalPipe[0], &number, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
    DeliverIfDue();
    RaiseAsDefault(number);
    // Only reached if the signal does not end a process by default.
    _exit(128 + number);
}

// A pipe must not take a closed standard descriptor, or console text would go into it.
int AboveStandard(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Handlers go only on the signals still at their default: an application's own, or an inherited
// "ignore", stay as they are.
bool WatchSignals()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    watchedPid = getpid();
    signalPipe[0] = AboveStandard(fds[0]);
    signalPipe[1] = AboveStandard(fds[1]);
    if (signalPipe[0] < 0 || signalPipe[1] < 0 || fcntl(signalPipe[1], F_SETFL, O_NONBLOCK) != 0)
        return false;

    // The watcher takes no signal itself: a handler running on it would interrupt the read it waits in.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    Thread watcher(0);
    watcher.Start(DeliverOnSignal, nullptr);
    bool started = watcher.IsValid();
    watcher.Detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started)
        return false;

    for (int sig : {SIGINT, SIGTERM})
    {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
    return true;
}

bool SameTagsPrefix(const Array<Str_8, UInt_64>& own, const Str_8* given, UInt_64 count)
{
    if (own.Size() < count)
        return false;
    for (UInt_64 i = 0; i < count; ++i)
        if (own[i].GetLower() != given[i].GetLower())
            return false;
    return true;
}

} // namespace

Log::Log() : type(LogType::SUCCESS), code(0) {}

Log::Log(LogType type, std::initializer_list<Str_8> tags, UInt_64 code, Str_8 msg)
    : type(type), tags(tags), code(code), msg(std::move(msg))
{
}

Log::Log(LogType type, Array<Str_8, UInt_64> tags, UInt_64 code, Str_8 msg)
    : type(type), tags(std::move(tags)), code(code), msg(std::move(msg))
{
}

Log::Log(const Log& log) = default;

Log::Log(Log&& log) noexcept : type(log.type), tags(std::move(log.tags)), code(log.code), msg(std::move(log.msg)) {}

Log& Log::operator=(const Log& log)
{
    if (this == &log)
        return *this;
    type = log.type;
    tags = log.tags;
    code = log.code;
    msg = log.msg;
    return *this;
}

Log& Log::operator=(Log&& log) noexcept
{
    if (this == &log)
        return *this;
    type = log.type;
    tags = std::move(log.tags);
    code = log.code;
    msg = std::move(log.msg);
    return *this;
}

bool Log::HasTag(const Str_8& tag) const
{
    Str_8 lower = tag.GetLower();
    for (UInt_64 i = 0; i < tags.Size(); ++i)
        if (tags[i].GetLower() == lower)
            return true;
    return false;
}

bool Log::HasTags(std::initializer_list<Str_8> given) const
{
    return SameTagsPrefix(tags, given.begin(), given.size());
}

bool Log::HasTags(const Array<Str_8, UInt_64>& given) const
{
    return SameTagsPrefix(tags, given, given.Size());
}

bool Log::IsValid() const
{
    return tags.Size() && msg.Size();
}

Str_8 Log::ToStr() const
{
    Str_8 result("<");
    switch (type)
    {
    case LogType::SUCCESS:
        result += "Success";
        break;
    case LogType::ERR:
        result += "Error";
        break;
    case LogType::WARN:
        result += "Warning";
        break;
    case LogType::INFO:
        result += "Information";
        break;
    }
    result += ">[";
    for (UInt_64 i = 0; i < tags.Size(); ++i)
    {
        if (i)
            result += ", ";
        result += tags[i];
    }
    result += "](";
    result += Str_8::FromNum(code);
    result += "): ";
    result += msg;
    return result;
}

void Log::Raise(Log log)
{
    LogState& s = State();
    bool show = log.type == LogType::INFO || (log.type != LogType::SUCCESS && s.immediate.load());
    LogRaisedCb cb = s.raisedCb.load();
    if (show && cb)
        cb(log);

    Held held(s.lock);
    if (lastSeq >= s.committedBelow)
    {
        Entry* last = s.list.Find(lastSeq);
        if (last && last->log.type == LogType::SUCCESS)
            s.list.Kill(*last);
    }
    lastSeq = s.nextSeq++;
    s.list.Push(Entry{std::move(log), lastSeq, false});
}

Log Log::GetLastLog()
{
    LogState& s = State();
    Log last;
    Held held(s.lock);
    if (lastSeq >= s.committedBelow)
    {
        if (Entry* entry = s.list.Find(lastSeq))
        {
            last = std::move(entry->log);
            s.list.Kill(*entry);
        }
    }
    lastSeq = 0;
    return last;
}

void Log::EnableImmediateMode(bool enable)
{
    State().immediate.store(enable);
}

void Log::SetRaisedCallback(LogRaisedCb newCb)
{
    State().raisedCb.store(newCb);
}

void Log::SetOutputCallback(LogOutputCb newCb)
{
    State().outputCb.store(newCb);
}

void Log::OnExit()
{
    Deliver(State(), true);
}

bool Log::InstallExitHandlers()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return true;

    previousTerminate = std::set_terminate(OnTerminate);
    bool exitCovered = std::atexit(DeliverIfDue) == 0;
    return WatchSignals() && exitCovered;
}

} // namespace ulm
