// ulm-media as a program: info in text and JSON on every format, each convert direction compared with an
// independent decoder (ImageMagick, the reference QOI library, Python's wave module, sox), check on a folder
// with a broken file, bad usage, and hostile model files that must end in a log line, never a fault.

#include "support/Process.h"

#include <gtest/gtest.h>

#define QOI_IMPLEMENTATION
#include <qoi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace test = ulm::test;
using Bytes = std::vector<unsigned char>;

// What one run of the tool left behind. Standard output and the error stream are held apart
// because the tests assert that results or JSON go to one and the "ulm-media: " lines to the
// other.
struct Result
{
    // Stays at -1 until a run fills it in, a value that none of the expected codes 0, 1 and 2 can
    // match.
    int exit = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty vector and no
// error, so a caller that needs the data has to check the size.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path)
{
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Replaces whatever the file held. The stream is a temporary, destroyed at the end of the
// statement, so the data is flushed and closed before the next command reads it. Zero bytes inside
// the string are written too, since its length counts and not a terminator.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Makes one shell word of any text. Inside single quotes the shell leaves everything alone but the
// quote itself, so each of those closes the word, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The test files are made once for the whole suite and shared by all tests, in one folder. Files
// that one test writes stay there for the next, so new names must not clash with the ones made in
// SetUpTestSuite.
class MediaToolTest : public testing::Test
{
protected:
    static test::TempDir* dir;

    // Gives the bare path, for file functions. In a command line it still has to go through Quote,
    // unlike the result of Script, which is quoted already.
    static std::string Path(const std::string& name) { return *dir / name; }
    static std::string Script(const std::string& name)
    {
        return Quote(std::string(ULM_SOURCE_DIR) + "/tests/scripts/" + name);
    }

    // True when the command exits with 0. Its output is thrown away, so it suits preparation and
    // yes-or-no checks; where the output matters, the tests call RunCommand. Relative names in the
    // command resolve in the fixture folder.
    static bool Shell(const std::string& command)
    {
        return std::system(("cd " + Quote(dir->Path()) + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Runs the tool in the fixture folder with the arguments as one shell text; stderr kept apart.
    static Result Tool(const std::string& args)
    {
        // One fixed file takes the error text of each run and is overwritten by the next, which is
        // why it is read into the Result before returning.
        const std::string err = Path("stderr.txt");
        // The arguments are not quoted here, so that one string can carry several. A name with
        // special characters must be quoted by the caller. The cd lets tests use short names, and
        // those same short names then appear in the messages they compare.
        const test::ProcessResult r = test::RunCommand("cd " + Quote(dir->Path()) + " && " + Quote(ULM_MEDIA_TOOL) +
                                                       " " + args + " 2>" + Quote(err));
        return {r.exitCode, r.out, ReadText(err)};
    }

    // Order matters at the end: refQoi is set last, after each step has succeeded. A failed ASSERT
    // leaves the function at once, with refQoi still null.
    static void SetUpTestSuite()
    {
        dir = new test::TempDir();
        ASSERT_TRUE(Shell("python3 " + Script("make_models.py") + " ."));
        ASSERT_TRUE(Shell("python3 " + Script("make_sounds.py") + " ."));
        // A coloured plasma with a gradient copied into its alpha channel, so that transparency
        // varies over the picture and a lost or swapped alpha would show. The fixed seed makes the
        // picture repeatable, and the PNG32 prefix forces 8-bit RGBA, even where a smaller PNG
        // type would do.
        ASSERT_TRUE(Shell("convert -size 40x30 -seed 5 plasma:fractal \\( -size 40x30 gradient: \\) -alpha off "
                          "-compose CopyOpacity -composite -depth 8 PNG32:photo.png"));
        // PNG48 forces 16-bit RGB without alpha, the counterpart to photo.png in both depth and
        // channel count.
        ASSERT_TRUE(Shell("convert -size 33x17 -seed 6 plasma:fractal -depth 16 PNG48:deep.png"));
        // At 16000 Hz, 0.05 s gives the 800 frames the info tests expect, and volume 0.5 gives
        // their peak of 0.5. The -D option turns dithering off, so no noise is added.
        ASSERT_TRUE(Shell("sox -D -n -r 16000 -c 1 -e floating-point -b 32 float.wav synth 0.05 sine 300 vol 0.5"));
        // A QOI file from the reference library, of pixels the test knows.
        std::vector<unsigned char> px(24 * 10 * 4);
        // Every fourth byte is alpha and falls slowly, from 255 at index 3 to 255 - 959 / 8 = 136
        // at the last one. The colour bytes climb faster and wrap at 256: index 1 gives 37 >> 3 =
        // 4, index 958 gives 4430, stored as 78.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 - i / 8 : (i * 37) >> 3);
        const qoi_desc desc = {24, 10, 4, QOI_SRGB};
        // qoi_write returns the number of bytes written, and 0 when it fails.
        ASSERT_TRUE(qoi_write(Path("ref.qoi").c_str(), px.data(), &desc) > 0);
        refQoi = new Bytes(px);
    }

    // Deleting a null pointer is harmless, so this also works after a setup that stopped early.
    static void TearDownTestSuite()
    {
        delete dir;
        delete refQoi;
        dir = nullptr;
        refQoi = nullptr;
    }

    // ImageMagick's reading of an image, as 8-bit or 16-bit RGBA samples.
    static Bytes MagickRGBA(const std::string& file, int depth)
    {
        // The raw file is reused by each call. Two results can still be compared in one
        // expression, because each is returned as its own copy of the bytes.
        const std::string raw = Path("magick.rgba");
        // The sample order is fixed to low byte first, so 16-bit results do not depend on the
        // machine. A pixel takes 4 bytes at depth 8 and 8 bytes at depth 16, and an image without
        // alpha gets an opaque one.
        if (!Shell("convert " + Quote(file) + " -depth " + std::to_string(depth) + " -endian LSB rgba:" + Quote(raw)))
            return Bytes();
        return ReadFile(raw);
    }

    static Bytes QoiRGBA(const std::string& file)
    {
        qoi_desc desc;
        // The last argument asks for four channels whatever the file holds, which is why the size
        // below multiplies by 4 and not by desc.channels. The buffer comes from malloc and belongs
        // to the caller, so it is copied and then freed.
        void* px = qoi_read(Path(file).c_str(), &desc, 4);
        if (!px)
            return Bytes();
        Bytes b(static_cast<unsigned char*>(px), static_cast<unsigned char*>(px) + desc.width * desc.height * 4);
        free(px);
        return b;
    }

    // The 960 RGBA bytes given to qoi_write for ref.qoi, kept to compare against what the tool
    // makes of that file.
    static Bytes* refQoi;
};

test::TempDir* MediaToolTest::dir = nullptr;
Bytes* MediaToolTest::refQoi = nullptr;

TEST_F(MediaToolTest, InfoDescribesEveryFormatInText)
{
    // The two framework formats have no generator script, so the tool makes its own samples first.
    // The info call below reads both.
    ASSERT_EQ(Tool("convert tone.wav tone.uxa").exit, 0);
    ASSERT_EQ(Tool("convert skinned.gltf skinned.uxm").exit, 0);
    struct Case
    {
        const char* file;
        // Pieces of text that must occur somewhere in the file's block. They need not be whole
        // lines and their order is not checked.
        std::vector<std::string> lines;
    };
    // The expected numbers follow from the samples: 800 frames at 8000 Hz last 0.1 s, and the peak
    // 11999 divided by 32767 is 0.36619. For 24-bit audio 8388607 is 2^23 - 1, the largest sample,
    // hence exactly 1.
    const Case cases[] = {
        {"photo.png",
         {"photo.png: image, Portable Network Graphic", "size: 40 x 30 pixels", "channels: 4 (RGBA)", "bits: 8"}},
        {"deep.png", {"size: 33 x 17 pixels", "channels: 3 (RGB)", "bits: 16 per sample"}},
        {"ref.qoi", {"ref.qoi: image, Quite OK Image", "size: 24 x 10 pixels", "channels: 4 (RGBA)"}},
        {"tone.wav",
         {"tone.wav: audio, Waveform Audio", "rate: 8000 Hz", "type: signed 16-bit", "channels: 2", "frames: 800",
          "duration: 0.10000 s", "peak: 11999 (0.36619 of full scale)"}},
        {"deep.wav", {"type: signed 24-bit", "frames: 300", "peak: 8388607 (1 of full scale)"}},
        {"float.wav", {"type: 32-bit float", "rate: 16000 Hz", "frames: 800", "peak: 0.5"}},
        {"long.wav", {"frames: 16777217", "type: signed 8-bit"}},
        {"tone.uxa", {"tone.uxa: audio, Ulmarin Audio", "frames: 800", "peak: 11999"}},
        {"skinned.uxm",
         {"skinned.uxm: model, Ulmarin Model", "meshes: 1", "Strip: 6 vertices, 12 indices", "bones: 5",
          "animations: 1", "Bend: 2 s, 2 tracks"}},
#if ULM_MEDIA_ASSIMP
        {"skinned.gltf", {"skinned.gltf: model, GLTF (Assimp)", "Strip: 6 vertices, 12 indices", "bones: 5"}},
        {"shapes.obj", {"shapes.obj: model, OBJ (Assimp)", "Shapes: 7 vertices, 9 indices", "bones: 0"}},
#endif
    };
    // The arguments come from the same table as the expectations, so the blocks must appear in
    // table order.
    std::string all;
    for (const Case& c : cases)
        all += std::string(" ") + c.file;
    const Result r = Tool("info" + all);
    EXPECT_EQ(r.exit, 0) << r.err;
    // One block per file, in order, with a blank line between.
    size_t at = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The first block has no blank line before it, so only later searches ask for one. This
        // ties the name to the start of a block and keeps it from matching inside another line.
        const size_t start = r.out.find(std::string(at ? "\n\n" : "") + c.file + ": ", at);
        ASSERT_NE(start, std::string::npos) << r.out;
        // For later blocks, start points at the two line breaks in front of the name. Searching
        // from start + 2 steps over them and finds the end of this block, not its beginning. The
        // last block has no such end and runs to the end of the output.
        const size_t end = r.out.find("\n\n", start + 2);
        const std::string block = r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(block, line)) << block;
        // One past the start is enough to keep the next search from finding this block again. It
        // also makes at nonzero after the first block, which switches on the blank-line check.
        at = start + 1;
    }
    // The tool runs in this folder, so a log file opened under a relative name would turn up here.
    EXPECT_FALSE(fs::exists(Path("Logs.txt")));
}

TEST_F(MediaToolTest, InfoJsonIsOneDocumentThatPythonReadsWithExactCounts)
{
    // The backslash is followed by the letter n on purpose. If the tool wrote it without escaping,
    // Python would read the pair as a line break and the name would not match.
    const std::string weird = "we\"ird\\na\x01me\xff.png"; // a quote, a backslash, a control byte, no UTF-8
    fs::copy_file(Path("photo.png"), Path(weird), fs::copy_options::overwrite_existing);
    const Result r = Tool("info --json photo.png ref.qoi tone.wav long.wav float.wav " + Quote(weird) + " missing.png" +
#if ULM_MEDIA_ASSIMP
                          " skinned.gltf"
#else
                          ""
#endif
    );
    EXPECT_EQ(r.exit, 1); // for the missing file
    EXPECT_TRUE(Has(r.err, "missing.png")) << r.err;
    WriteFile(Path("info.json"), r.out);
    // Python reads the whole output as one document and prints what the test compares.
    const test::ProcessResult py = test::RunCommand(
        "python3 -c \"import json, sys\nd = json.load(open(sys.argv[1]))\nfor f in d['files']:\n"
        "  p = f.get('peak')\n"
        "  print(repr((f['file'], f.get('kind'), f.get('width'), f.get('height'), f.get('channels'), f.get('bits'), "
        "f.get('rate'), f.get('frames'), f.get('bytes'), f.get('duration'), round(p, 3) if type(p) is float else p, "
        "f.get('bones'), [(m['name'], m['vertices'], m['indices']) for m in f.get('meshes', [])], "
        "[(a['name'], a['duration'], a['tracks']) for a in f.get('animations', [])], 'error' in f)))\" " +
        Quote(Path("info.json")) + " 2>&1");
    ASSERT_EQ(py.exitCode, 0) << py.out << "\n" << r.out;
    // Sizes of compressed or generated files are taken from the disk, since they may change with
    // the library that wrote them.
    const auto size = [&](const char* name) { return std::to_string(fs::file_size(Path(name))); };
    // The entries stand in command-line order. For tone.wav, 3244 is a 44-byte header plus 800
    // frames of 2 channels at 2 bytes. For long.wav, 16777217 is 2^24 + 1, the first whole number
    // a 32-bit float cannot hold. In the odd name, the byte that is not UTF-8 has become the
    // replacement character, EF BF BD.
    std::string expected =
        "('photo.png', 'image', 40, 30, 4, 8, None, None, " + size("photo.png") +
        ", None, None, None, [], [], False)\n" + "('ref.qoi', 'image', 24, 10, 4, 8, None, None, " + size("ref.qoi") +
        ", None, None, None, [], [], False)\n" +
        "('tone.wav', 'audio', None, None, 2, None, 8000, 800, 3244, 0.1, 11999, None, [], [], False)\n" +
        // Above 2^24, counts and sizes come as strings, exact.
        "('long.wav', 'audio', None, None, 1, None, 44100, '16777217', '16777261', 380.43573, 127, None, [], [], "
        "False)\n" +
        "('float.wav', 'audio', None, None, 1, None, 16000, 800, " + size("float.wav") +
        ", 0.05, 0.5, None, [], [], False)\n" +
        "('we\"ird\\\\na\\x01me\xef\xbf\xbd.png', 'image', 40, 30, 4, 8, None, None, " + size("photo.png") +
        ", None, None, None, [], [], False)\n" +
        "('missing.png', None, None, None, None, None, None, None, None, None, None, None, [], [], True)\n";
#if ULM_MEDIA_ASSIMP
    // Added last because skinned.gltf is the last argument. The mesh tuple is name, vertices,
    // indices; the animation tuple is name, duration, tracks.
    expected += "('skinned.gltf', 'model', None, None, None, None, None, None, " + size("skinned.gltf") +
                ", None, None, 5, [('Strip', 6, 12)], [('Bend', 2, 2)], False)\n";
#endif
    EXPECT_EQ(py.out, expected);
    // Only JSON on the standard output: no framework log found its way there.
    EXPECT_FALSE(Has(r.out, "<Error>") || Has(r.out, "<Warning>") || Has(r.out, "<Information>"));
    EXPECT_FALSE(fs::exists(Path("Logs.txt")));
}

TEST_F(MediaToolTest, ImageConversionsMatchIndependentDecoders)
{
    // PNG into QOI: the reference QOI library reads what ImageMagick reads from the PNG.
    ASSERT_EQ(Tool("convert photo.png photo.qoi").exit, 0);
    const Bytes photo = MagickRGBA(Path("photo.png"), 8);
    // Both readers return an empty vector on failure, and two empty vectors are equal. The size
    // check stops the comparison below from passing that way.
    ASSERT_EQ(photo.size(), 40u * 30u * 4u);
    EXPECT_TRUE(QoiRGBA("photo.qoi") == photo);

    // QOI into PNG: ImageMagick reads the pixels the reference library wrote; pngcheck passes the file.
    ASSERT_EQ(Tool("convert ref.qoi ref.png").exit, 0);
    EXPECT_TRUE(MagickRGBA(Path("ref.png"), 8) == *refQoi);
    EXPECT_TRUE(Shell("pngcheck -q ref.png"));

    // 16-bit PNG into PNG at the smallest level keeps every sample.
    ASSERT_EQ(Tool("convert deep.png deep2.png --level 9").exit, 0);
    // Read at depth 16, so a conversion that went through 8 bits would lose the low bytes and fail
    // here.
    EXPECT_TRUE(MagickRGBA(Path("deep2.png"), 16) == MagickRGBA(Path("deep.png"), 16));
    EXPECT_TRUE(Shell("pngcheck -q deep2.png"));

    // Channels and depth on the way: grey at 8 bits, which ImageMagick sees as one grey channel.
    ASSERT_EQ(Tool("convert deep.png grey.png --channels 1 --depth 8").exit, 0);
    EXPECT_TRUE(Has(Tool("info grey.png").out, "channels: 1 (grey)"));
    EXPECT_EQ(test::RunCommand("identify -format '%[channels] %z' " + Quote(Path("grey.png"))).out, "gray 8");

    // Converting over a larger file leaves nothing of it behind.
    WriteFile(Path("over.qoi"), std::string(100000, 'x'));
    ASSERT_EQ(Tool("convert photo.png over.qoi").exit, 0);
    EXPECT_TRUE(ReadFile(Path("over.qoi")) == ReadFile(Path("photo.qoi")));
}

TEST_F(MediaToolTest, AudioConversionsMatchPythonsReading)
{
    struct Case
    {
        const char* command;
        const char* rule; // how tests/scripts/check_mix.py compares the source and the result
        const char* source;
        const char* result;
    };
    // The order is part of the test: the second and fourth commands read what the first and third
    // wrote. Their results are compared with the original WAV and not with the UXA between, so a
    // loss in either direction shows.
    const Case cases[] = {
        {"convert tone.wav tone2.uxa", "uxa", "tone.wav", "tone2.uxa"},
        {"convert tone2.uxa tone2.wav", "same", "tone.wav", "tone2.wav"},
        {"convert deep.wav deep2.uxa", "uxa", "deep.wav", "deep2.uxa"}, // 24-bit samples on the way through
        {"convert deep2.uxa deep2.wav", "same", "deep.wav", "deep2.wav"},
        {"convert tone.wav mono.wav --channels 1", "mono", "tone.wav", "mono.wav"},
        {"convert surround.wav stereo.wav --channels 2", "itu", "surround.wav", "stereo.wav"},
        {"convert deep.wav deep16.wav --depth 16", "depth16", "deep.wav", "deep16.wav"},
    };
    std::string checks, wavs;
    for (const Case& c : cases)
    {
        const Result r = Tool(c.command);
        ASSERT_EQ(r.exit, 0) << c.command << "\n" << r.err;
        // All comparisons are gathered as groups of rule, source and result, and handed to one
        // Python run after the loop.
        checks += std::string(" ") + c.rule + " " + Quote(Path(c.source)) + " " + Quote(Path(c.result));
        if (std::string(c.result).ends_with(".wav"))
            wavs += " " + Quote(Path(c.result));
    }
    const test::ProcessResult check = test::RunCommand("python3 " + Script("check_mix.py") + checks + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // sox reads every written file without a word.
    const test::ProcessResult sox = test::RunCommand("sox --i -t" + wavs + " 2>&1");
    EXPECT_EQ(sox.out, "wav\nwav\nwav\nwav\nwav\n");

    // Float samples, and a UXA of them into WAV again.
    ASSERT_EQ(Tool("convert tone.wav f.uxa --float").exit, 0);
    ASSERT_EQ(Tool("convert f.uxa f.wav").exit, 0);
    // The conversion back was given no format option, so this shows that the UXA itself carries
    // the float type and that the WAV writer keeps it.
    EXPECT_EQ(test::RunCommand("sox --i -e " + Quote(Path("f.wav"))).out, "Floating Point PCM\n");
}

#if ULM_MEDIA_ASSIMP
TEST_F(MediaToolTest, ModelsFromAssimpFormatsBecomeUxm)
{
    for (const char* name : {"skinned.gltf", "shapes.obj"})
    {
        SCOPED_TRACE(name);
        const std::string uxm = fs::path(name).stem().string() + ".uxm";
        const Result r = Tool(std::string("convert ") + name + " " + uxm);
        ASSERT_EQ(r.exit, 0) << r.err;
        // The same meshes, bones and animations, read back from the UXM by the framework's own decoder.
        std::string a = Tool(std::string("info ") + name).out, b = Tool("info " + uxm).out;
        // The first line names the file and its format, which differ between the two. Everything
        // after it must be equal.
        a = a.substr(a.find('\n'));
        b = b.substr(b.find('\n'));
        EXPECT_EQ(a, b);
    }
    // The OBJ's line cannot be carried: a warning, and the conversion goes on.
    EXPECT_TRUE(Has(Tool("convert shapes.obj shapes.uxm").err, "warning: shapes.obj: Model \"shapes\" leaves out 1"));
}
#endif

TEST_F(MediaToolTest, CheckNamesTheBrokenFileAndFails)
{
    const std::string assets = Path("assets");
    // The broken file goes two folders down, so check has to descend to find it.
    fs::create_directories(assets + "/sounds/broken");
    fs::create_directories(assets + "/models");
    for (const char* f : {"photo.png", "ref.qoi", "deep.png"})
        fs::copy_file(Path(f), assets + "/" + f);
    for (const char* f : {"tone.wav", "float.wav"})
        fs::copy_file(Path(f), assets + "/sounds/" + std::string(f));
    ASSERT_EQ(Tool("convert skinned.gltf checked.uxm").exit, 0);
    WriteFile(assets + "/notes.txt", "not media");
    // A WAV whose RIFF form is not WAVE.
    WriteFile(assets + "/sounds/broken/cut.WAV", std::string("RIFF\x04\x00\x00\x00AVI ", 12));
    // Converted in the fixture folder under another name and moved in afterwards, which leaves the
    // skinned.uxm of the first test alone.
    fs::rename(Path("checked.uxm"), assets + "/models/skinned.uxm");
#if ULM_MEDIA_ASSIMP
    // Three pictures, two sounds, the UXM and the broken WAV make 7, and this model makes 8. The
    // text file is not counted. Adding a media file to the folder means changing both numbers.
    fs::copy_file(Path("shapes.obj"), assets + "/models/shapes.obj");
    const int files = 8;
#else
    const int files = 7;
#endif
    // Once with the default number of jobs and once with a single one; the report must not depend
    // on it.
    for (const char* jobs : {"", " --jobs 1"})
    {
        SCOPED_TRACE(jobs);
        const Result r = Tool(std::string("check assets") + jobs);
        EXPECT_EQ(r.exit, 1);
        // The number is right-aligned in eight columns after three spaces: seven spaces and one
        // digit, or six and two.
        EXPECT_TRUE(Has(r.out, "total   " + std::string(files < 10 ? "       " : "      ") + std::to_string(files)))
            << r.out;
        EXPECT_TRUE(Has(r.out, "Failures:\n  assets/sounds/broken/cut.WAV: Data is not in WAVE format.\n")) << r.out;
        EXPECT_TRUE(Has(r.err, "ulm-media: assets/sounds/broken/cut.WAV: Data is not in WAVE format.\n")) << r.err;
        EXPECT_FALSE(Has(r.out, "notes.txt"));
        EXPECT_FALSE(Has(r.out, "\r")); // no progress bar into a file
    }
    fs::remove(assets + "/sounds/broken/cut.WAV");
    const Result clean = Tool("check assets");
    EXPECT_EQ(clean.exit, 0) << clean.out << clean.err;
    EXPECT_FALSE(Has(clean.out, "Failures"));
    // On a terminal, a progress bar that ends full.
    const test::ProcessResult tty = test::RunCommand("cd " + Quote(dir->Path()) + " && script -qec " +
                                                     Quote(Quote(ULM_MEDIA_TOOL) + " check assets") + " /dev/null");
    EXPECT_EQ(tty.exitCode, 0);
    // One less than before, since the broken file was removed: 7 good files end at 7/7, or 6/6
    // without the OBJ.
    EXPECT_TRUE(Has(tty.out, "] " + std::to_string(files - 1) + "/" + std::to_string(files - 1))) << tty.out;
    EXPECT_FALSE(fs::exists(Path("Logs.txt")));
}

TEST_F(MediaToolTest, BadUsageIsExitTwoWithOneLine)
{
    // Covers a missing or unknown command, too few arguments, formats that cannot be written or do
    // not fit the source, values just outside their range, options that exclude each other, and an
    // unknown option. Code 2 sets these apart from code 1, which stands for a file that failed.
    const char* cases[] = {
        "",
        "play photo.png",
        "info",
        "convert photo.png",
        "convert photo.png out.jpg",
        "convert photo.png out.wav",
        "convert skinned.uxm out.gltf",
        "convert photo.png out.png --channels 0",
        "convert photo.png out.png --channels 5",
        "convert photo.png out.png --depth 12",
        "convert photo.png out.qoi --depth 16",
        "convert photo.png out.png --level 10",
        "convert tone.wav out.wav --float --depth 16",
        "convert notes.xyz out.png",
        "check",
        "check photo.png",
        "info --frobnicate photo.png",
    };
    for (const char* args : cases)
    {
        SCOPED_TRACE(args);
        const Result r = Tool(args);
        EXPECT_EQ(r.exit, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "ulm-media: ")) << r.err;
        // Counting line breaks catches both a second message and a usage text printed after the
        // error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The empty entry asks the tool itself for help, the others one command each. Help that was
    // asked for is a success and goes to standard output.
    for (const char* command : {"", "info ", "convert ", "check "})
    {
        const Result help = Tool(std::string(command) + "--help");
        EXPECT_EQ(help.exit, 0) << command;
        EXPECT_TRUE(Has(help.out, "Usage: ulm-media")) << help.out;
    }
    EXPECT_TRUE(Has(Tool("info --help").out, "16777216 (2^24) is written as a string"));
}

#if ULM_MEDIA_ASSIMP
// Assimp's importers are not fuzzed here (they are Assimp's code), but what the tool hands them must end in
// one error line and exit code 1, never in a fault.
TEST_F(MediaToolTest, HostileModelsEndInALogLine)
{
    const Bytes bin = ReadFile(Path("skinned.bin"));
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The binary entries give their length because of the zero bytes inside. Most of the others
    // claim more than they hold: huge.glb has a chunk length of 0x0ffffff0 in 22 bytes,
    // accessor.gltf counts 100 million positions over a 12-byte buffer, and indices.obj uses
    // vertex 99 of two. In cycle.gltf two nodes are each other's child, which would trap a plain
    // recursive walk.
    const Case cases[] = {
        {"garbage.glb", std::string("glTF\x02\0\0\0\xff\xff\xff\x7f", 12) + std::string(64, '\xee')},
        {"huge.glb", std::string("glTF\x02\0\0\0\x40\0\0\0\xf0\xff\xff\x0fJSON{}", 22)},
        {"nothing.gltf", ""},
        {"accessor.gltf",
         "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
         "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"buffers\":[{\"byteLength\":12,"
         "\"uri\":\"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA\"}],\"bufferViews\":[{\"buffer\":0,"
         "\"byteLength\":12}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":100000000,"
         "\"type\":\"VEC3\"}]}"},
        {"cycle.gltf", "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                       "\"nodes\":[{\"children\":[1]},{\"children\":[0]}]}"},
        {"indices.obj", "v 0 0 0\nv 1 0 0\nf 1 2 99\n"},
        {"negative.obj", "v 0 0 0\nf -5 -6 -7\n"},
        {"junk.fbx", std::string(300, '\x01')},
        {"junk.dae", "<?xml version=\"1.0\"?><COLLADA><library_geometries><geometry><mesh><source><float_array "
                     "count=\"999999999\">1 2</float_array></source></mesh></geometry></library_geometries>"},
        {"empty.stl", ""},
        {"bones.gltf", ReadText(Path("many_bones.gltf"))},
    };
    // A glTF whose buffer file is cut short of what its views name.
    fs::copy_file(Path("skinned.gltf"), Path("cut.gltf"), fs::copy_options::overwrite_existing);
    std::string cutGltf = ReadText(Path("cut.gltf"));
    // 11 is the length of the name skinned.bin. If the text were not found, replace would throw,
    // so a change in the generated glTF cannot slip by and leave the whole buffer in use.
    cutGltf.replace(cutGltf.find("skinned.bin"), 11, "cut.bin");
    WriteFile(Path("cut.gltf"), cutGltf);
    // A third of the real data: the start is valid, and the later views reach past the end of the
    // file.
    WriteFile(Path("cut.bin"), std::string(bin.begin(), bin.begin() + bin.size() / 3));

    std::vector<std::string> names = {"cut.gltf"};
    for (const Case& c : cases)
    {
        WriteFile(Path(c.name), c.bytes);
        names.push_back(c.name);
    }
    fs::create_directories(Path("hostile"));
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        // Both commands load the model on their own, so both are held to the same exit code and
        // message.
        for (const std::string& command : {"info " + name, "convert " + name + " out.uxm"})
        {
            const Result r = Tool(command);
            EXPECT_EQ(r.exit, 1) << command << "\n" << r.out << r.err;
            EXPECT_TRUE(Has(r.err, "ulm-media: " + name + ": ")) << r.err;
        }
        fs::copy_file(Path(name), Path("hostile/" + name), fs::copy_options::overwrite_existing);
    }
    // The same files again in one run. One bad model must not stop the others from being checked,
    // so each name has to appear in the report.
    const Result all = Tool("check hostile");
    EXPECT_EQ(all.exit, 1);
    for (const std::string& name : names)
        EXPECT_TRUE(Has(all.out, "  hostile/" + name + ": ")) << name << "\n" << all.out;
}
#endif

} // namespace
