// ulm-media: what media files hold, conversions between the framework's formats, and folder checks.

#include "Commands.h"
#include "Output.h"

#include "ulm/ULM.h"
#include "ulm/io/Console.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <new>
#include <sstream>

using namespace ulm;
using namespace ulm::media;

namespace
{

// CLI11 reports by exceptions, which stop here: --help is printed and ends well, anything else is bad usage.
int Run(const std::vector<std::string>& args)
{
    CLI::App app("Looks inside image, audio and model files, converts them between the formats of the Ulmarin "
                 "Suite, and checks folders of assets.\nExit codes: 0 all went well, 1 some file failed, 2 bad "
                 "usage.",
                 "ulm-media");
    // Exactly one subcommand must be given, which is why the last line of Run can call RunCheck
    // without testing for it.
    app.require_subcommand(1);
    // The version in this text is separate from the Version that Main sets, so the two have to be
    // changed together.
    app.set_version_flag("--version", "ulm-media 1.2.0 (Ulmarin Suite " + std::to_string(GetVersion().major) + "." +
                                          std::to_string(GetVersion().minor) + "." +
                                          std::to_string(GetVersion().patch) + ")");

    // CLI11 keeps references to these variables and fills them during parse, so they must stay in
    // scope until then.
    std::vector<std::string> infoFiles;
    bool json = false;
    CLI::App* info = app.add_subcommand("info", "Tells what each file is and holds, one block per file.");
    info->add_option("FILE", infoFiles,
                     "Images (png, qoi), audio (wav, uxa), models (uxm, and every format "
                     "Assimp reads: gltf, glb, obj, fbx, dae, ...)")
        ->required();
    info->add_flag("--json", json,
                   "One JSON document on the standard output, written by the framework's JSON writer. Its "
                   "numbers are single-precision, so a count or size above 16777216 (2^24) is written as a "
                   "string of its decimal digits instead, and never rounded; durations and peaks are numbers "
                   "with five decimals, or null when they are not finite.");

    std::string convertIn, convertOut;
    // Its defaults mean "not given": 0 channels and 0 depth leave the source's values alone.
    ConvertOptions options;
    CLI::App* convert = app.add_subcommand(
        "convert", "Converts IN into OUT, each format chosen by its extension: png and qoi images, wav and uxa "
                   "audio, and models from uxm or any format Assimp reads into uxm (Assimp formats are sources "
                   "only).");
    convert->add_option("IN", convertIn, "The file to read")->required();
    convert->add_option("OUT", convertOut, "The file to write; an existing one is replaced")->required();
    // The range shuts out 0, which stays reserved for an option that was not given. Limits that
    // depend on the kind of file are left to RunConvert, which knows the extensions.
    convert
        ->add_option("--channels", options.channels,
                     "Images: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. Audio: mono and stereo into each other, "
                     "5.1 into stereo (ITU-R BS.775 downmix)")
        ->check(CLI::Range(1, 255));
    // No range is set here because the allowed depths differ between images and audio; RunConvert
    // checks them.
    convert->add_option("--depth", options.depth,
                        "Bits per sample. Images: 8 or 16. Audio: 8, 16, 24 or 32-bit integers");
    convert->add_flag("--float", options.floats, "Audio: 32-bit float samples");
    convert->add_option("--level", options.level, "PNG compression level, 0 (none) to 9 (smallest)")
        ->check(CLI::Range(0, 9))
        ->default_val(6);

    std::string checkDir;
    // 0 makes RunCheck ask the system for the number of cores, so "--jobs 0" acts like leaving the
    // option out.
    unsigned jobs = 0;
    CLI::App* check = app.add_subcommand(
        "check", "Decodes every file with a known extension under DIR, in parallel, and ends with a summary of "
                 "files, bytes and failures with each failure's log. Models count by the extensions uxm, gltf, "
                 "glb, obj, fbx, dae, 3ds, blend, ply and stl. A progress bar shows on a terminal. Exits with 1 "
                 "when any file fails.");
    check->add_option("DIR", checkDir, "The folder to check, with all its subfolders")->required();
    check->add_option("--jobs", jobs, "Threads that decode (default: one per core)");

    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // its own. Otherwise --help would be reported as bad usage.
    try
    {
        // CLI11 takes a vector of arguments in reverse order and without the program's name.
        // `rend() - 1` leaves out the first element: "ulm-media", "info", "a.png" becomes "a.png",
        // "info". The list must not be empty, which Main sees to.
        std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp& e)
    {
        return app.exit(e);
    }
    catch (const CLI::CallForAllHelp& e)
    {
        return app.exit(e);
    }
    catch (const CLI::CallForVersion& e)
    {
        return app.exit(e);
    }
    catch (const CLI::ParseError& e)
    {
        std::ostringstream out, err;
        // CLI11's own report lands in the two string streams and is dropped, as is the exit code
        // it returns; the user gets a single line and exitUsage instead.
        app.exit(e, out, err);
        Output::Error(ToStr8(e.what()) + " (see ulm-media --help)");
        return exitUsage;
    }

    if (info->parsed())
        return RunInfo(infoFiles, json);
    if (convert->parsed())
        return RunConvert(convertIn, convertOut, options);
    return RunCheck(checkDir, jobs);
}

} // namespace

// Sets the application's name and version, turns the log callbacks off before any command runs,
// and passes the arguments to Run as std::string. Exceptions that leave Run end here as one error
// line and exitFailed.
SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "ulm-media";
    *appVerId = "Release";
    *appVer = Version(1, 2, 0);
    // The tool reports problems itself, one line each on the standard error: no framework log is shown on
    // the standard output, and none is written to a Logs.txt in the user's folder.
    Log::SetRaisedCallback(nullptr);
    Log::SetOutputCallback(nullptr);

    const Vector<Str_8> raw = Console::GetArgs_8();
    std::vector<std::string> args;
    for (UInt_64 i = 0; i < raw.Size(); ++i)
        args.emplace_back(static_cast<const Char_8*>(raw[i]), raw[i].Size());
    // Run cuts off the first element, so an empty list gets a program name to cut. Parsing then
    // finds no subcommand and ends as bad usage.
    if (args.empty())
        args.emplace_back("ulm-media");
    // bad_alloc derives from std::exception, so it is caught first to get its own plain message.
    try
    {
        return Run(args);
    }
    catch (const std::bad_alloc&)
    {
        Output::Error("out of memory");
        return exitFailed;
    }
    catch (const std::exception& e)
    {
        Output::Error(ToStr8(e.what()));
        return exitFailed;
    }
}
