// Parsing and writing the same texts with ours, nlohmann::json and RapidJSON: a small configuration, a 1 MB
// document of nested sections, the clock cache as the framework writes it, and a 10 MB array of records.
// Each parse builds the whole tree and frees it again. Numbers: ours reads every number as a float;
// nlohmann::json here keeps fractions as float too (integers as 64-bit integers, as it always does);
// RapidJSON, with its default flags, keeps integers as integers and fractions as double (it has no float
// mode; its full-precision flag stays off).
#include "ulm/json/Json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace ulm;

namespace
{

// nlohmann::json's own defaults but for the type of fractions, float like ours.
using NlohmannJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

// Every document stays inside what all three read alike: no escapes and no exponents.
const std::string& SmallConfig()
{
    static const std::string text = R"({
    "name": "viewer",
    "version": "1.4.2",
    "window": {"width": 1280, "height": 720, "fullscreen": false, "scale": 1.25, "title": "Main view"},
    "audio": {"enabled": true, "volume": 0.8, "device": "default", "channels": 2},
    "paths": ["assets/textures", "assets/models", "assets/sounds", "saves"],
    "recent": [3, 17, 42, 96],
    "logging": {"level": "warn", "file": "Logs.txt", "immediate": false, "limit": null},
    "keys": {"forward": "w", "back": "s", "left": "a", "right": "d", "jump": "space"}
})";
    return text;
}

// About 1 MB of nested objects and arrays of up to a thousand elements.
const std::string& LargeDocument()
{
    static const std::string text = []
    {
        std::string out = "{";
        unsigned seed = 12345;
        auto next = [&seed]
        {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffff;
        };
        char buf[64];
        for (int section = 0; out.size() < 1000000; ++section)
        {
            std::snprintf(buf, sizeof(buf), "%s\"section_%c%c\": {", section ? ", " : "", 'a' + section / 26,
                          'a' + section % 26);
            out += buf;
            out += "\"samples\": [";
            for (int i = 0; i < 1000; ++i)
            {
                std::snprintf(buf, sizeof(buf), "%s%u.%03u", i ? ", " : "", next() % 1000, next() % 1000);
                out += buf;
            }
            out += "], \"items\": [";
            for (int i = 0; i < 200; ++i)
            {
                std::snprintf(buf, sizeof(buf), "%s{\"id\": %d, \"name\": \"item-%u\", \"weight\": %u.%02u, ",
                              i ? ", " : "", i, next(), next() % 100, next() % 100);
                out += buf;
                out += i % 3 ? "\"active\": true, " : "\"active\": false, ";
                out += "\"tags\": [\"red\", \"round\", \"small\"], \"pos\": {\"x\": -1.5, \"y\": 2, \"z\": 0.25}}";
            }
            out += "], \"grid\": [";
            for (int r = 0; r < 20; ++r)
            {
                out += r ? ", [" : "[";
                for (int c = 0; c < 20; ++c)
                {
                    std::snprintf(buf, sizeof(buf), "%s%u", c ? ", " : "", next() % 256);
                    out += buf;
                }
                out += "]";
            }
            out += "], \"meta\": {\"owner\": \"bench\", \"valid\": true, \"note\": null}}";
        }
        out += "}";
        return out;
    }();
    return text;
}

// The clock cache: vendors holding processor brands with their tick rates, as the framework writes it.
const std::string& TscDocument()
{
    static const std::string text = []
    {
        JsonObj root(5);
        const char* vendors[] = {"GenuineIntel", "AuthenticAMD"};
        for (int v = 0; v < 2; ++v)
        {
            JsonObj brands(5);
            for (int b = 0; b < 6; ++b)
            {
                char name[64];
                std::snprintf(name, sizeof(name), "%s Processor Model %d @ %d.%02dGHz", vendors[v], 1000 + b * 37,
                              2 + b % 3, 10 * b);
                brands.AddVar(JsonVar(name, static_cast<UInt_64>(2000000000ull + 123456789ull * b)));
            }
            root.AddVar(JsonVar(vendors[v], brands));
        }
        Str_8 written = Json(root).ToStr(false);
        return std::string(written, written.Size());
    }();
    return text;
}

// About 10 MB of one array of flat records, as a data export or a log of events is written: each record has
// the same members, with integers, fractions, strings, booleans, a null, a short string array and a nested
// object.
const std::string& Records()
{
    static const std::string text = []
    {
        const char* const groups[] = {"red", "green", "blue", "amber", "violet"};
        const char* const tags[] = {"new", "trial", "premium", "legacy", "beta", "staff"};
        std::string out = "[";
        unsigned seed = 4242;
        auto next = [&seed]
        {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffff;
        };
        char buf[512];
        for (int i = 0; out.size() < 10000000; ++i)
        {
            unsigned user = next() * 7 + next();
            std::snprintf(buf, sizeof(buf),
                          "%s\n  {\"id\": %d, \"user\": \"user-%u\", \"email\": \"user%u@example.org\", "
                          "\"group\": \"%s\", \"score\": %u.%03u, \"balance\": -%u.%02u, \"visits\": %u, "
                          "\"active\": %s, \"referrer\": null, \"tags\": [\"%s\", \"%s\"], "
                          "\"location\": {\"lat\": %u.%04u, \"lon\": -%u.%04u, \"city\": \"city-%u\"}}",
                          i ? "," : "", i, user, user, groups[next() % 5], next() % 1000, next() % 1000, next() % 5000,
                          next() % 100, next() % 400, next() % 2 ? "true" : "false", tags[next() % 6], tags[next() % 6],
                          next() % 90, next() % 10000, next() % 180, next() % 10000, next() % 500);
            out += buf;
        }
        out += "\n]";
        return out;
    }();
    return text;
}

const std::string& Document(int which)
{
    return which == 0 ? SmallConfig() : which == 1 ? LargeDocument() : which == 2 ? TscDocument() : Records();
}

// Members of the root object or elements of the root array, the same for all three when they read the text alike.
UInt_64 RootSize(const Json& json)
{
    const JsonBase* root = json.GetValue();
    if (!root)
        return 0;
    if (root->GetType() == JsonType::OBJ)
        return static_cast<const JsonObj*>(root)->Size();
    return root->GetType() == JsonType::ARRAY ? static_cast<const JsonArray*>(root)->Size() : 0;
}

void ParseUlm(benchmark::State& state, int which)
{
    const std::string& text = Document(which);
    if (RootSize(Json(text.data(), text.size(), 5)) != NlohmannJson::parse(text).size())
        state.SkipWithError("ours reads the text otherwise than nlohmann::json");
    for (auto _ : state)
    {
        Json json(text.data(), text.size(), 5);
        benchmark::DoNotOptimize(json.GetValue());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state, int which)
{
    const std::string& text = Document(which);
    for (auto _ : state)
    {
        NlohmannJson json = NlohmannJson::parse(text.begin(), text.end());
        benchmark::DoNotOptimize(json.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseRapid(benchmark::State& state, int which)
{
    const std::string& text = Document(which);
    for (auto _ : state)
    {
        rapidjson::Document json;
        json.Parse<rapidjson::kParseDefaultFlags>(text.data(), text.size());
        if (json.HasParseError())
            state.SkipWithError("RapidJSON refused the text");
        benchmark::DoNotOptimize(json.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Writing: each library writes the tree it parsed from the same text, compact or indented with tabs.
void WriteUlm(benchmark::State& state, int which, bool compact)
{
    Json json(Document(which).data(), Document(which).size(), 5);
    for (auto _ : state)
    {
        Str_8 out = json.ToStr(compact);
        benchmark::DoNotOptimize(out.Size());
    }
}

void WriteNlohmann(benchmark::State& state, int which, bool compact)
{
    NlohmannJson json = NlohmannJson::parse(Document(which));
    for (auto _ : state)
    {
        std::string out = compact ? json.dump() : json.dump(1, '\t');
        benchmark::DoNotOptimize(out.size());
    }
}

void WriteRapid(benchmark::State& state, int which, bool compact)
{
    rapidjson::Document json;
    json.Parse(Document(which).data(), Document(which).size());
    for (auto _ : state)
    {
        rapidjson::StringBuffer out;
        if (compact)
        {
            rapidjson::Writer<rapidjson::StringBuffer> writer(out);
            json.Accept(writer);
        }
        else
        {
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
            writer.SetIndent('\t', 1);
            json.Accept(writer);
        }
        benchmark::DoNotOptimize(out.GetSize());
    }
}

const char* const names[] = {"small", "large", "tsc", "records"};

void Register()
{
    for (int which = 0; which < 4; ++which)
    {
        std::string parse = std::string("Json/parse_") + names[which] + "/";
        benchmark::RegisterBenchmark((parse + "ulm").c_str(), ParseUlm, which)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((parse + "nlohmann").c_str(), ParseNlohmann, which)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((parse + "rapidjson").c_str(), ParseRapid, which)->Unit(benchmark::kMicrosecond);
    }
    // The records are left out of the writing cases: the three other documents show the writers already.
    for (int which = 0; which < 3; ++which)
    {
        for (bool compact : {true, false})
        {
            std::string write = std::string("Json/write_") + (compact ? "" : "indented_") + names[which] + "/";
            benchmark::RegisterBenchmark((write + "ulm").c_str(), WriteUlm, which, compact)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((write + "nlohmann").c_str(), WriteNlohmann, which, compact)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((write + "rapidjson").c_str(), WriteRapid, which, compact)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Every text before the first case, whichever case comes first, so that the heap has the same past on
    // every run.
    for (int which = 0; which < 4; ++which)
        Document(which);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
