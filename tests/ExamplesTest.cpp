// The example programs, run as a user runs them: each in a scratch folder, on files written by independent
// tools (ImageMagick, sox) or by the framework's own encoders, with what each prints checked.
#include "support/Process.h"
#include "ulm/io/mdl/Mdl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace ulm::test;

namespace
{

// Runs an example in dir with the given arguments (each quoted), standard error joined to its output.
ProcessResult RunExample(const TempDir& dir, const std::string& program, const std::vector<std::string>& args)
{
    // Joins the folder change and the program with "&&", so a failed cd runs nothing. The single
    // quotes keep spaces and shell characters in a path or argument literal, but a single quote
    // inside one would end the quoting, so no argument may contain one.
    std::string command = "cd '" + dir.Path() + "' && '" + program + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    return RunCommand(command + " 2>&1");
}

#ifdef ULM_EXAMPLE_HELLO
TEST(Examples, HelloNamesItselfAndTheFramework)
{
    TempDir dir;
    ProcessResult r = RunExample(dir, ULM_EXAMPLE_HELLO, {});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Compares the whole output, so a single extra line on standard error, which is joined in,
    // also fails the test.
    EXPECT_EQ(r.out, "Hello from Hello 1.0.0, built on Ulmarin Suite (ULM) 1.2.0.\n");
    // The framework writes the logs it kept at exit, even when there are none.
    EXPECT_TRUE(std::ifstream(dir / "Logs.txt").good());
}
#endif

#ifdef ULM_EXAMPLE_IMGINFO
TEST(Examples, ImgInfoDescribesImagesAudioAndModels)
{
    TempDir dir;
    // The "&&" chain stops at the first tool that fails or is absent, and the assertion then ends
    // the test before any example runs. The PNG32 and PNG48 prefixes fix the stored layout, four
    // channels of 8 bits and three of 16, which the table below expects. Half a second at 8000 Hz
    // gives its 4000 frames.
    ASSERT_EQ(RunCommand("cd '" + dir.Path() +
                         "' && convert -size 5x3 xc:'#ff000080' -depth 8 PNG32:rgba.png"
                         " && convert -size 7x2 gradient: -colorspace sRGB -depth 16 PNG48:rgb16.png"
                         " && sox -n -r 8000 -c 2 -b 16 tone.wav synth 0.5 sine 440 2>&1")
                  .exitCode,
              0);

    // A quad written by the framework's own encoder.
    ulm::Array<ulm::Vertex_f, ulm::UInt_64> vertices = {
        ulm::Vertex_f(ulm::Vec3_f(0, 0, 0)), ulm::Vertex_f(ulm::Vec3_f(1, 0, 0)), ulm::Vertex_f(ulm::Vec3_f(1, 1, 0)),
        ulm::Vertex_f(ulm::Vec3_f(0, 1, 0))};
    // Two triangles share the diagonal from corner 0 to corner 2, hence 4 vertices but 6 indices
    // in the expected line.
    ulm::Array<ulm::UInt_32, ulm::UInt_64> indices = {0, 1, 2, 0, 2, 3};
    ulm::Mdl quad("quad", ulm::Array<ulm::Mesh, ulm::UInt_64>{ulm::Mesh("quad", vertices, indices)});
    ulm::Serializer<ulm::UInt_64> uxm(ulm::Endianness::LE);
    ASSERT_TRUE(ulm::EncodeUXM(nullptr, uxm, &quad));
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before an example opens it.
    std::ofstream(dir / "quad.uxm", std::ios::binary)
        .write(reinterpret_cast<const char*>(static_cast<const ulm::Byte*>(uxm)), static_cast<long>(uxm.Size()));
    // An image extension over contents that are no image gets as far as the decoder, while the
    // text file below fails earlier, on its extension.
    std::ofstream(dir / "broken.png", std::ios::binary) << "not an image";
    std::ofstream(dir / "notes.txt") << "text";

    struct Case
    {
        const char* file;
        int exitCode;
        // Only the start of the output, so a row can stop before details it does not fix, such as
        // the rest of an error log.
        const char* out;
    } cases[] = {
        {"rgba.png", 0, "rgba.png: image, 5 x 3 pixels, 4 channels of 8 bits\n"},
        {"rgb16.png", 0, "rgb16.png: image, 7 x 2 pixels, 3 channels of 16 bits\n"},
        {"tone.wav", 0, "tone.wav: audio, 2 channels at 8000 Hz, 16-bit signed, 4000 frames (0.5"},
        {"quad.uxm", 0, "quad.uxm: model, 1 meshes, 4 vertices, 6 indices, "},
        {"broken.png", 1, "broken.png: <Error>[ULM, "},
        {"missing.qoi", 1, "missing.qoi: <Error>[ULM, "},
        {"notes.txt", 1, "notes.txt: no codec for the extension \"txt\"\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ProcessResult r = RunExample(dir, ULM_EXAMPLE_IMGINFO, {c.file});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        // With a start position of 0, rfind can match only at the very beginning: it returns 0 for
        // a matching prefix and npos otherwise.
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }
    EXPECT_NE(RunExample(dir, ULM_EXAMPLE_IMGINFO, {"broken.png"}).out.find("DecodePNG"), std::string::npos);

    // Bad usage exits with 2, which sets it apart from the 1 given for a file that cannot be
    // described.
    ProcessResult usage = RunExample(dir, ULM_EXAMPLE_IMGINFO, {});
    EXPECT_EQ(usage.exitCode, 2) << usage.out;
    EXPECT_EQ(usage.out.rfind("usage: ", 0), 0u) << usage.out;
}
#endif

#ifdef ULM_EXAMPLE_JSON_QUERY
TEST(Examples, JsonQueryPrintsTheValueAtAPath)
{
    TempDir dir;
    std::ofstream(dir / "config.json")
        << R"({"servers": [{"name": "alpha", "ports": [80, 443]}, {"name": "beta", "ports": []}], "debug": true})";

    struct Case
    {
        const char* path;
        // 0 means a value was printed, 1 that the path is well formed but leads nowhere, and 2
        // that the path itself cannot be parsed.
        int exitCode;
        const char* out;
    } cases[] = {
        {"servers[0].name", 0, "\"alpha\"\n"},
        {"servers[0].ports[1]", 0, "443\n"},
        {"debug", 0, "true\n"},
        {"servers[1]", 0, "{\r\n\t\"name\": \"beta\",\r\n\t\"ports\": [\r\n\t]\r\n}\n"},
        {"servers[2].name", 1, "config.json: nothing at servers[2].name\n"},
        {"servers]", 2, "bad path servers]: Index has ended, but never started.\n"},
        {"servers[x]", 2,
         "bad path servers[x]: Index has an invalid character, \"x\". Index must be a whole number.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        ProcessResult r = RunExample(dir, ULM_EXAMPLE_JSON_QUERY, {"config.json", c.path});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }

    ProcessResult missing = RunExample(dir, ULM_EXAMPLE_JSON_QUERY, {"missing.json", "debug"});
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    EXPECT_EQ(missing.out.rfind("missing.json: <Error>[ULM, ", 0), 0u) << missing.out;
}
#endif

#ifdef ULM_EXAMPLE_THREADS
TEST(Examples, ThreadsCountPrimesAndTheCollectorDeletesEveryResult)
{
    // The count, by a sieve rather than the example's trial division.
    const unsigned limit = 160000;
    std::vector<bool> composite(limit, false);
    unsigned primes = 0;
    for (unsigned n = 2; n < limit; ++n)
    {
        if (composite[n])
            continue;
        ++primes;
        // Starts at n * n because smaller multiples have a smaller prime factor and are already
        // marked. The product is widened first: for n = 159999 it is about 25.6 billion, too large
        // for 32 bits. From n = 400 on it reaches the limit and the loop does nothing.
        for (unsigned long m = static_cast<unsigned long>(n) * n; m < limit; m += n)
            composite[m] = true;
    }

    TempDir dir;
    ProcessResult r = RunExample(dir, ULM_EXAMPLE_THREADS, {});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The exact text ties the two counts together: 16 jobs hand over 16 results, and all must be
    // deleted before the program ends.
    EXPECT_EQ(r.out, "16 jobs on 4 threads: " + std::to_string(primes) +
                         " primes below 160000.\nThe collector deleted 16 of 16 results.\n");
}
#endif

} // namespace
