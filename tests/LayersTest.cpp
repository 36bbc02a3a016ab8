// The layer check of scripts/check-layers.py: the tree as it stands passes, and a copy of it with planted
// includes fails on exactly the ones that point up, naming their file and line.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace ulm::test;
namespace fs = std::filesystem;

namespace
{

// Runs the script that lies under root, with that same root as its argument, so a copied tree is
// judged by its own script and its own page of tables. Standard error is merged into the output,
// so a test that fails prints whatever the script or the shell complained about.
ProcessResult Check(const std::string& root)
{
    return RunCommand("python3 '" + root + "/scripts/check-layers.py' '" + root + "' 2>&1");
}

// The sources, the headers, the page with the tables and the script, copied so that plants stay there.
void CopyTree(const std::string& to)
{
    const fs::path from(ULM_SOURCE_DIR);
    fs::create_directories(to);
    // The recursive copy makes src and include itself but needs the parent to exist; copy_file
    // below makes no folders at all, hence the explicit docs and scripts.
    for (const char* folder : {"src", "include"})
        fs::copy(from / folder, fs::path(to) / folder, fs::copy_options::recursive);
    fs::create_directories(fs::path(to) / "docs");
    fs::create_directories(fs::path(to) / "scripts");
    fs::copy_file(from / "docs/architecture.md", fs::path(to) / "docs/architecture.md");
    fs::copy_file(from / "scripts/check-layers.py", fs::path(to) / "scripts/check-layers.py");
}

// Appends an include to a file of the copy; returns its line number.
int Plant(const std::string& root, const std::string& file, const std::string& include)
{
    std::ifstream in(root + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    // Without a final newline the include would join the file's last line, and the count below
    // would name the wrong place.
    if (!body.empty() && body.back() != '\n')
        body += '\n';
    // The include lands one past the newlines already there: a body of "a\nb\n" has two, so the
    // result is 3.
    int line = 1;
    for (char c : body)
        line += c == '\n';
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script runs.
    std::ofstream(root + "/" + file) << body << include << "\n";
    return line;
}

TEST(Layers, IncludesPointDown)
{
    ProcessResult r = Check(ULM_SOURCE_DIR);
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(Layers, UpwardIncludesAreNamedByFileAndLine)
{
    TempDir dir;
    const std::string root = dir / "tree";
    CopyTree(root);
    struct Plan
    {
        const char* file;
        const char* include;
        const char* named; // what the report says after "file:line: includes "; null: not reported
    } plans[] = {
        {"include/ulm/Str.h", "#include \"ulm/io/img/Img.h\"", "ulm/io/img/Img.h (media) from the core layer"},
        {"src/system/Thread.cpp", "#include \"ulm/io/File_UNX.h\"", "ulm/io/File_UNX.h (io) from the system layer"},
        {"src/json/Json.cpp", "#  include \"ulm/system/CPU.h\"", nullptr},
        {"src/io/RIFF.cpp", "#include <ulm/io/Window_Way.h>", "ulm/io/Window_Way.h (window) from the io layer"},
        {"src/io/model/Mdl.cpp", "#include \"ulm/io/hid/HID.h\"", "ulm/io/hid/HID.h (window) from the media layer"},
        {"src/io/hid/HID.cpp", "#include \"ulm/io/img/Img.h\"", nullptr},
        {"src/io/Console.cpp", "#include \"../json/JsonTree.h\"", nullptr},
        {"src/json/JsonTree.h", "#include \"../io/LogOutput.cpp\"", "../io/LogOutput.cpp (io) from the json layer"},
        {"src/Math.cpp", "#include \"ulm/io/Console.h\"", "ulm/io/Console.h (io) from the core layer"},
        {"src/Entry.cpp", "#include \"ulm/io/Window_Way.h\"", nullptr},
    };
    // Counts the rows with a name, six of the ten, for the total checked at the end.
    int reported = 0;
    std::string lines[std::size(plans)];
    // Each row plants into a different file, so no later plant adds to a file whose line number is
    // already noted, and one run can judge them all.
    for (size_t i = 0; i < std::size(plans); ++i)
    {
        lines[i] = std::string(plans[i].file) + ":" + std::to_string(Plant(root, plans[i].file, plans[i].include)) +
                   ": includes ";
        reported += plans[i].named != nullptr;
    }

    ProcessResult r = Check(root);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (size_t i = 0; i < std::size(plans); ++i)
    {
        SCOPED_TRACE(plans[i].include);
        // A row without a name looks for the bare "file:line: includes " prefix, so a complaint
        // about that line fails whatever layer it names.
        if (plans[i].named)
            EXPECT_NE(r.out.find(lines[i] + plans[i].named), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find(lines[i]), std::string::npos) << r.out;
    }
    // The total also catches problems reported anywhere besides the planted lines.
    EXPECT_NE(r.out.find(std::to_string(reported) + " problem(s)"), std::string::npos) << r.out;
}

TEST(Layers, EveryFileHasALayerAndEveryExceptionIsUsed)
{
    TempDir dir;
    const std::string root = dir / "tree";
    CopyTree(root);
    std::ofstream(root + "/include/Stray.h") << "#pragma once\n";
    // The square root's one include of the system layer, gone: its exception now excuses nothing.
    std::ifstream in(root + "/src/Math.cpp");
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    const std::string include = "#include \"ulm/system/CPU.h\"";
    // Stops here if the include is gone, because replace would throw when given npos as its
    // position.
    ASSERT_NE(body.find(include), std::string::npos);
    body.replace(body.find(include), include.size(), "");
    std::ofstream(root + "/src/Math.cpp") << body;

    ProcessResult r = Check(root);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("include/Stray.h: is in no layer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("src/Math.cpp: the exception for include/ulm/system/CPU.h is not used"), std::string::npos)
        << r.out;
}

TEST(Layers, APageWithoutTheTablesStopsTheCheck)
{
    TempDir dir;
    const std::string root = dir / "tree";
    CopyTree(root);
    std::ofstream(root + "/docs/architecture.md") << "# Architecture\n\nNo tables here.\n";
    ProcessResult r = Check(root);
    // The status differs from the 1 of a run that found problems, so unreadable tables can't pass
    // for layer violations.
    EXPECT_EQ(r.exitCode, 2) << r.out;
}

} // namespace
