/*
 * Decodes the media files under a folder on several threads and prints a table of files, bytes and
 * failures per kind. RunCheck lists and sorts the files on its own thread, then starts workers
 * that share one Work record and claim entries through an atomic index. A worker writes just the
 * entry it claimed, and the results are read after all workers are joined, so the entries need no
 * lock. The vector must not grow or be reordered while workers run.
 */
#include "Commands.h"
#include "MediaFile.h"
#include "Output.h"

#include "ulm/system/Thread.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace ulm::media
{

namespace
{

// The listing fills path and kind; the worker that claims the entry fills the rest.
struct Entry
{
    Str_8 path;
    Kind kind = Kind::NONE;
    UInt_64 bytes = 0;
    bool ok = false;
    Str_8 error;
};

// Lives on RunCheck's stack, so the threads have to be joined before it goes. `next` hands out
// indexes, `done` only drives the progress bar.
struct Work
{
    std::vector<Entry>* entries;
    std::atomic<UInt_64> next{0};
    std::atomic<UInt_64> done{0};
};

// Each worker takes the next file until none is left. The decode and the log it may raise stay on the
// worker's thread, so the failure read back is that file's own.
UInt_32 Worker(void* arg)
{
    Work* work = static_cast<Work*>(arg);
    std::vector<Entry>& entries = *work->entries;
    // fetch_add returns the old value, so no index is given out twice. With 3 entries and 2
    // workers, 0, 1 and 2 are each claimed once, and 3 and 4 end the two loops.
    for (UInt_64 i; (i = work->next.fetch_add(1)) < entries.size();)
    {
        Entry& e = entries[i];
        MediaFile file;
        e.ok = file.Load(e.path, e.error);
        e.bytes = file.bytes;
        // Counted for failed loads too, as the progress loop in RunCheck waits until this reaches
        // the number of entries.
        work->done.fetch_add(1);
    }
    return 0;
}

// With `right` the text is right-aligned. Text of `width` or more comes back whole, so a long
// number shifts its row instead of being cut.
Str_8 Pad(const Str_8& s, UInt_64 width, bool right)
{
    Str_8 fill;
    for (UInt_64 i = s.Size(); i < width; ++i)
        fill += " ";
    return right ? fill + s : s + fill;
}

void DrawProgress(UInt_64 done, UInt_64 total)
{
    constexpr UInt_64 width = 40;
    // 5 of 8 files fill 5 * 40 / 8 = 25 cells. An empty folder shows a full bar and avoids
    // dividing by zero.
    const UInt_64 filled = total ? done * width / total : width;
    Str_8 bar = "\r[";
    for (UInt_64 i = 0; i < width; ++i)
        bar += i < filled ? "#" : " ";
    bar += "] " + Str_8::FromNum(done) + "/" + Str_8::FromNum(total);
    Output::Out(bar);
}

const Char_8* KindLabel(Kind k)
{
    switch (k)
    {
    case Kind::IMAGE:
        return "images";
    case Kind::AUDIO:
        return "audio";
    case Kind::MODEL:
        return "models";
    case Kind::NONE:
        break;
    }
    return "other";
}

} // namespace

int RunCheck(const std::string& dirName, unsigned jobs)
{
    const Str_8 dir = ToStr8(dirName);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirName, ec))
    {
        Output::Error(dir + ": not a folder");
        return exitUsage;
    }

    // Every regular file with a known extension, in name order so the report reads the same each run.
    std::vector<Entry> entries;
    auto it = std::filesystem::recursive_directory_iterator(
        dirName, std::filesystem::directory_options::skip_permission_denied, ec);
    // A failed step sets `ec`, which ends the loop and is reported below, so an incomplete listing
    // never passes for a full check.
    for (const auto end = std::filesystem::recursive_directory_iterator(); !ec && it != end; it.increment(ec))
    {
        // Separate from `ec`, so an entry whose type cannot be read is skipped without ending the
        // listing.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        const std::string p = it->path().string();
        Entry e;
        e.path = ToStr8(p);
        e.kind = MediaFile::KindOf(MediaFile::ExtensionOf(e.path), false);
        if (e.kind != Kind::NONE)
            entries.push_back(std::move(e));
    }
    if (ec)
    {
        Output::Error(dir + ": cannot list the folder: " + ToStr8(ec.message()));
        return exitFailed;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              { return std::string(a.path, a.path.Size()) < std::string(b.path, b.path.Size()); });

    if (!jobs)
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        jobs = cores > 0 ? unsigned(cores) : 1;
    }
    // At most one thread per file: 8 jobs for 3 files become 3. An empty folder still gets one
    // worker, which returns at once.
    jobs = std::max(1u, std::min<unsigned>(jobs, unsigned(std::max<size_t>(entries.size(), 1))));

    Work work;
    work.entries = &entries;
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (unsigned i = 0; i < jobs; ++i)
        {
            threads.push_back(std::make_unique<Thread>());
            threads.back()->Start(Worker, &work);
        }
        const bool progress = Output::OutIsTerminal();
        while (progress && work.done.load() < entries.size())
        {
            DrawProgress(work.done.load(), entries.size());
            Thread::SleepFor(100);
        }
        for (auto& t : threads)
            t->Join();
        // The loop above stops without drawing the final count, so the full bar is drawn here.
        if (progress)
        {
            DrawProgress(entries.size(), entries.size());
            Output::Out("\n");
        }
    }

    struct Row
    {
        UInt_64 files = 0, bytes = 0, failed = 0;
    };
    // Indexed by the value of Kind, so a kind valued above 3 needs a larger array.
    Row rows[4];
    Row total;
    for (const Entry& e : entries)
    {
        Row& r = rows[int(e.kind)];
        ++r.files;
        r.bytes += e.bytes;
        r.failed += !e.ok;
        ++total.files;
        total.bytes += e.bytes;
        total.failed += !e.ok;
    }
    const auto line = [](const Str_8& label, const Row& r)
    {
        return Pad(label, 8, false) + Pad(Str_8::FromNum(r.files), 8, true) + Pad(Str_8::FromNum(r.bytes), 14, true) +
               Pad(Str_8::FromNum(r.failed), 8, true);
    };
    Str_8 report = Pad("", 8, false) + Pad("files", 8, true) + Pad("bytes", 14, true) + Pad("failed", 8, true) + "\n";
    for (Kind k : {Kind::IMAGE, Kind::AUDIO, Kind::MODEL})
        report += line(KindLabel(k), rows[int(k)]) + "\n";
    report += line("total", total) + "\n";
    if (total.failed)
    {
        report += "\nFailures:\n";
        for (const Entry& e : entries)
            if (!e.ok)
            {
                report += "  " + e.path + ": " + e.error + "\n";
                Output::Error(e.path + ": " + e.error);
            }
    }
    Output::Out(report);
    return total.failed ? exitFailed : exitOk;
}

} // namespace ulm::media
