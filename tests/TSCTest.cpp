/*
 * Checks reads of the processor's time stamp counter, and the counter rate that a program keeps in
 * a JSON cache file. The counter reads are tested in this process. The other tests run tsc_app in
 * a temporary directory of its own: they place a cache file there or leave it out, run the program
 * through RunClock, and compare its report and the file it leaves with what is expected. CacheText
 * and RateText rebuild the program's exact output format, so files are compared byte for byte.
 */
#include "support/Process.h"

#include "ulm/system/CPU.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace ulm;

namespace
{

// Relative to the working directory, which RunClock sets to the test's own directory before the
// program starts.
const char* const cacheName = "TSC_Frequencies.json";

std::string Vendor()
{
    // CPUID gives a vendor string of 12 characters; the zeroed 13th byte ends it. The brand string
    // below has 48 and is handled the same way. Both serve as keys in the cache file.
    Char_8 buf[13] = {};
    CPU::GetManufacturer(buf);
    return std::string(buf);
}

std::string Brand()
{
    Char_8 buf[49] = {};
    CPU::GetBrand(buf);
    return std::string(buf);
}

// What the writer prints for a rate: the whole digits of the rate in single precision.
std::string RateText(UInt_64 rate)
{
    // A float keeps 24 significant bits, so 2893451234 becomes 2893451264. A rate that has already
    // been through single precision comes out unchanged.
    return std::to_string(static_cast<UInt_64>(static_cast<float>(rate)));
}

// A file that cannot be opened reads as an empty string, so a missing cache file fails the
// comparison instead of stopping the test.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text)
{
    // The stream closes when the function returns, so the text is complete on disk before a
    // program is started to read it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The program's report: one "key value" pair per line.
struct Report
{
    int exitCode = -1;
    std::map<std::string, std::string> values;

    // A missing key gives 0 here and -1 in D, which fails the lower bounds tested below instead of
    // throwing. Text that is not a number still throws.
    UInt_64 U(const std::string& key) const
    {
        auto it = values.find(key);
        return it == values.end() ? 0 : std::stoull(it->second);
    }
    double D(const std::string& key) const
    {
        auto it = values.find(key);
        return it == values.end() ? -1.0 : std::stod(it->second);
    }
};

// env is a shell assignment such as NAME=1. Standing directly before the program, it is set for
// that process only; an empty one leaves just blanks.
Report RunClock(const ulm::test::TempDir& dir, const std::string& env = "")
{
    ulm::test::ProcessResult result =
        ulm::test::RunCommand("cd '" + dir.Path() + "' && " + env + " '" + ulm::test::AppPath("tsc_app") + "'");
    Report report;
    report.exitCode = result.exitCode;
    std::istringstream lines(result.out);
    std::string key, value;
    // Splits at any white space, so neither a key nor a value may contain a blank.
    while (lines >> key >> value)
        report.values[key] = value;
    return report;
}

// A quick estimate of the counter's rate against the system clock, good to well under a percent.
UInt_64 EstimateRate()
{
    auto t0 = std::chrono::steady_clock::now();
    UInt_64 c0 = CPU::GetTSC();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    UInt_64 c1 = CPU::GetTSC();
    // The elapsed time is measured, because sleep_for may last longer than asked. 600000000 counts
    // in 0.2 seconds give a rate of 3000000000.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return static_cast<UInt_64>(static_cast<double>(c1 - c0) / seconds);
}

// The writer's indented form of a root with the given vendors, each with its brands and number texts.
struct Entry
{
    std::string vendor;
    // A list of pairs and not a map, because the order of the brands in the file is part of what
    // is compared.
    std::vector<std::pair<std::string, std::string>> brands;
};

std::string CacheText(const std::vector<Entry>& entries)
{
    // Lines end in CR LF and are indented with tabs, commas stand only between entries, and
    // nothing follows the last brace. Names are inserted without escaping.
    std::string text = "{\r\n";
    for (size_t v = 0; v < entries.size(); ++v)
    {
        text += "\t\"" + entries[v].vendor + "\": {\r\n";
        const auto& brands = entries[v].brands;
        for (size_t b = 0; b < brands.size(); ++b)
            text +=
                "\t\t\"" + brands[b].first + "\": " + brands[b].second + (b + 1 < brands.size() ? "," : "") + "\r\n";
        text += std::string("\t}") + (v + 1 < entries.size() ? "," : "") + "\r\n";
    }
    return text + "}";
}

} // namespace

TEST(TSCTest, CounterReadsAreOrderedOnOneCore)
{
    // Pins the thread to the core it is on. If it moved between reads, the counts could come from
    // different cores and the core number checked at the end could differ.
    int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);

    TSC first;
    CPU::RDTSCP(&first);
    UInt_64 middle = CPU::GetTSC();
    TSC last;
    CPU::RDTSCP(&last);
    UInt_64 later = CPU::GetTSC();

    // Widened before the shift, so that the upper half is not lost whatever the width of the
    // field.
    UInt_64 firstCount = (static_cast<UInt_64>(first.highCount) << 32) | first.lowCount;
    UInt_64 lastCount = (static_cast<UInt_64>(last.highCount) << 32) | last.lowCount;
    EXPECT_LE(firstCount, middle);
    EXPECT_LE(middle, lastCount);
    EXPECT_LE(lastCount, later);
    // The system keeps the core's number in the low 12 bits of the auxiliary value.
    EXPECT_EQ(static_cast<int>(first.coreId & 0xFFF), cpu);
}

TEST(TSCTest, CachedEntryIsReturnedWithoutMeasuringOrRewriting)
{
    ulm::test::TempDir dir;
    // More digits than single precision keeps; another vendor beside ours must not matter.
    const std::string text = CacheText({{"OtherVendor1", {{"Other brand", "1000"}}},
                                        {Vendor(), {{"Some other brand", "5"}, {Brand(), "2893451234"}}}});
    WriteAll(dir / cacheName, text);
    // The modification time is compared to the nanosecond, which catches even a rewrite with
    // identical bytes.
    struct stat before;
    ASSERT_EQ(stat((dir / cacheName).c_str(), &before), 0);

    Report report = RunClock(dir);
    ASSERT_EQ(report.exitCode, 0);
    UInt_64 freq = report.U("freq");
    // The tolerance is about 2893, while rounding to single precision moves the value by only 30.
    EXPECT_NEAR(static_cast<double>(freq), 2893451234.0, 2893451234.0 * 1e-6);
    EXPECT_EQ(freq % 256, 0u) << "a value in [2^31, 2^32) held in single precision is a multiple of 256";
    EXPECT_EQ(report.U("again"), freq);
    // Well under the ten seconds of a measurement, so the rate must have come from the file.
    EXPECT_LT(report.D("first_ms"), 5000.0);

    EXPECT_EQ(ReadAll(dir / cacheName), text);
    struct stat after;
    ASSERT_EQ(stat((dir / cacheName).c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(TSCTest, HardSleepForWaitsOnTheCounter)
{
    ulm::test::TempDir dir;
    // The rate has to be close to the real one here, since the wait is checked against elapsed
    // time. Storing an estimate also spares the ten-second measurement.
    WriteAll(dir / cacheName, CacheText({{Vendor(), {{Brand(), std::to_string(EstimateRate())}}}}));

    Report report = RunClock(dir);
    ASSERT_EQ(report.exitCode, 0);
    EXPECT_GT(report.D("slept"), 0.01);
    EXPECT_GE(report.D("sleep_ms"), 9.0);
    EXPECT_LT(report.D("sleep_ms"), 2000.0);
}

// The one case that pays the ten-second measurement: every file that lacks a usable entry for this
// processor, each in its own process and directory, all measured at once.
TEST(TSCTest, MissingEntriesAreMeasuredOnceAndWrittenBeside)
{
    const std::string vendor = Vendor();
    const std::string brand = Brand();
    const std::string otherBrand = CacheText({{vendor, {{"Other brand", "1234"}}}});
    // Our brand under a foreign vendor: the lookup must go by vendor first and not take 5678.
    const std::string otherVendor = CacheText({{"OtherVendor1", {{brand, "5678"}}}});

    struct Case
    {
        const char* name;
        // When false, no file is written before the run and the text in before is not used.
        bool present;
        std::string before;
        // The expected file after the run, given the measured rate's text.
        std::vector<Entry> (*after)(const std::string& vendor, const std::string& brand, const std::string& rate);
        const char* env = "";
    };
    // The result where nothing of the old content is kept: a file with the measured entry alone.
    auto fresh = [](const std::string& v, const std::string& b, const std::string& r) {
        return std::vector<Entry>{{v, {{b, r}}}};
    };
    const Case cases[] = {
        {"no file", false, "", fresh},
        {"empty file", true, "", fresh},
        {"other brand, longer stale text after it", true, otherBrand + std::string(300, ' ') + "\r\n",
         [](const std::string& v, const std::string& b, const std::string& r) {
             // The old file is over 300 bytes longer than the new one, so a rewrite that did not
             // cut the file would leave a tail behind. The new brand goes after the existing one.
             return std::vector<Entry>{{v, {{"Other brand", "1234"}, {b, r}}}};
         }},
        {"other vendor", true, otherVendor,
         [](const std::string& v, const std::string& b, const std::string& r) {
             return std::vector<Entry>{{"OtherVendor1", {{b, "5678"}}}, {v, {{b, r}}}};
         }},
        {"text that is no object", true, "not json at all", fresh},
        {"root is an array", true, "[1, 2, 3]", fresh},
        {"vendor value is a number", true, "{\"" + vendor + "\": 7, \"OtherVendor1\": {\"x\": 1}}",
         [](const std::string& v, const std::string& b, const std::string& r) {
             // The unusable value is replaced where it stands, so our vendor stays ahead of the
             // other one. The case below asks the same of a brand.
             return std::vector<Entry>{{v, {{b, r}}}, {"OtherVendor1", {{"x", "1"}}}};
         }},
        {"brand value is a string", true, "{\"" + vendor + "\": {\"" + brand + "\": \"fast\", \"y\": 2}}",
         [](const std::string& v, const std::string& b, const std::string& r) {
             return std::vector<Entry>{{v, {{b, r}, {"y", "2"}}}};
         }},
        {"stored rate is negative", true, "{\"" + vendor + "\": {\"" + brand + "\": -5}}", fresh},
        // A signal that ends the sleep early must not shorten the measurement.
        {"signals during the measurement", false, "", fresh, "ULM_TEST_INTERRUPT=1"},
    };

    const size_t n = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::unique_ptr<ulm::test::TempDir>> dirs;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<Report> reports(n);
    std::vector<std::thread> runs;
    for (size_t i = 0; i < n; ++i)
    {
        dirs.push_back(std::make_unique<ulm::test::TempDir>());
        if (cases[i].present)
            WriteAll(*dirs[i] / cacheName, cases[i].before);
    }
    // Taken before the runs start, so that their load does not disturb it.
    UInt_64 estimate = EstimateRate();
    // i is copied because the loop goes on changing it. The rest is captured by reference and
    // outlives the threads, which are joined below before any report is read.
    for (size_t i = 0; i < n; ++i)
        runs.emplace_back([&, i] { reports[i] = RunClock(*dirs[i], cases[i].env); });
    for (std::thread& run : runs)
        run.join();

    for (size_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const Report& report = reports[i];
        ASSERT_EQ(report.exitCode, 0);
        UInt_64 freq = report.U("freq");
        EXPECT_NEAR(static_cast<double>(freq), static_cast<double>(estimate), estimate * 0.02);
        EXPECT_GE(report.D("first_ms"), 9900.0);
        EXPECT_EQ(report.U("again"), freq);
        // Too short for a second measurement, so the first result must have been kept.
        EXPECT_LT(report.D("again_ms"), 100.0);
        EXPECT_GT(report.D("slept"), 0.01);
        EXPECT_EQ(ReadAll(*dirs[i] / cacheName), CacheText(cases[i].after(vendor, brand, RateText(freq))));
        // Only the signal case sets env. Unless several signals really arrived, the case would
        // prove nothing.
        if (*cases[i].env)
        {
            EXPECT_GE(report.U("signals"), 5u);
        }
    }

    // The first case had no file, so the program created this one itself; only the owner may read
    // and write it.
    struct stat info;
    ASSERT_EQ(stat((*dirs[0] / cacheName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
