// The framework as a program outside the tree meets it: installed into a prefix (this shared build, and the
// static build that the test command makes beside it) or unpacked from the Debian packages, then found
// through the CMake package or pkg-config by a program that is built and run. The program links the image
// decoders (zlib) and the window (libwayland-client and -cursor, xkbcommon), so a static link fails when a
// dependency is missing. It never uses Ulm::assimp, so it is built with Assimp's CMake package hidden; a
// second program imports an OBJ through Ulm::assimp, which alone needs Assimp.
#include "support/Install.h"
#include "support/Process.h"
#include "ulm/Config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace ulm::test;

namespace
{

// Each part of the output is something ExpectRuns looks for: the version macro, the name set in
// Main, __cplusplus, the third element of the parsed array and the state of the window. Exit code
// 42 is returned only when the version macro equals what GetVersion reports; any other outcome, a
// plain 0 included, fails the test.
const char* const consumerSource = R"(#include <ulm/Config.h>
#include <ulm/ULM.h>
#include <ulm/io/Window_Way.h>
#include <ulm/json/Json.h>

#include <cstdio>

ulm::SInt_32 Main(ulm::Str_8* name, ulm::Str_8*, ulm::Version*)
{
    *name = "Installed";
    ulm::Log::SetOutputCallback(nullptr);
    ulm::Json json(ulm::Str_8("{\"a\": [1, 2, 3]}"), 5);
    const ulm::JsonBase* value = json.RetrieveValue("a[2]");
    ulm::Window window; // never created: only linked
    std::printf("ulm %s as %s, C++ %ld, a[2] = %s, window %d\n", ULM_VERSION_STRING,
                static_cast<const char*>(ulm::GetAppName_8()), static_cast<long>(__cplusplus),
                value ? static_cast<const char*>(value->ToStr(0, true)) : "none", window.IsCreated() ? 1 : 0);
    const ulm::Version v = ulm::GetVersion();
    bool same = ULM_VERSION == ULM_VERSION_OF(v.major, v.minor, v.patch);
    return same ? 42 : 1;
}
)";

// Its own main: Ulm::assimp brings Ulm::ulm, and the framework's entry is not needed.
const char* const modelSource = R"(#include <ulm/io/mdl/AssimpImport.h>
#include <ulm/io/mdl/Mdl.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ulm::Mdl mdl;
    if (argc != 2 || !ulm::AssimpImport(ulm::Str_8(argv[1]), &mdl) || mdl.GetMeshes().Size() == 0)
        return 1;
    const ulm::Mesh& mesh = mdl.GetMeshes()[0];
    std::printf("%s: %lu meshes, first %s with %lu vertices and %lu indices\n", static_cast<const char*>(mdl.GetId()),
                static_cast<unsigned long>(mdl.GetMeshes().Size()), static_cast<const char*>(mesh.GetId()),
                static_cast<unsigned long>(mesh.GetVertices().Size()),
                static_cast<unsigned long>(mesh.GetIndices().Size()));
    return 42;
}
)";

// Asks for the assimp component by name, so a package that cannot provide it fails at configure
// time with its own message, which two of the tests look for.
const char* const modelCMakeLists = "cmake_minimum_required(VERSION 3.25)\n"
                                    "project(ModelConsumer CXX)\n"
                                    "find_package(Ulm 1.2 REQUIRED COMPONENTS assimp)\n"
                                    "add_executable(model main.cpp)\n"
                                    "target_link_libraries(model PRIVATE Ulm::assimp)\n";

// A quad in two triangles.
const char* const quadObj = "o Quad\n"
                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                            "f 1 2 3\nf 1 3 4\n";

void Write(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so the text is flushed and the file closed at the end of the
    // statement, before a command reads it.
    std::ofstream(path) << text;
}

std::string CMakeLists(int standard)
{
    return "cmake_minimum_required(VERSION 3.25)\n"
           "project(Consumer CXX)\n"
           "set(CMAKE_CXX_STANDARD " +
           std::to_string(standard) +
           ")\n"
           "find_package(Ulm 1.2 REQUIRED)\n"
           "add_executable(consumer main.cpp)\n"
           "target_link_libraries(consumer PRIVATE Ulm::entry)\n";
}

// GoogleTest makes a new fixture for each test, so each works in its own scratch folder and
// installs into an empty prefix. A test first calls InstallShared or InstallStatic or unpacks
// packages, then a build method, whose path goes to ExpectRuns or ExpectImports. An empty string
// stands for a failed build, or for a static build that was not given, and is passed along instead
// of ending the test at once.
class Install : public ::testing::Test
{
protected:
    TempDir dir;

    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        // The folders must exist before the files are written, since an output stream creates
        // none. A failed assertion in SetUp keeps the test body from running.
        ASSERT_EQ(RunCommand("mkdir -p '" + (dir / "app") + "' '" + (dir / "model") + "'").exitCode, 0);
        Write(dir / "app/main.cpp", consumerSource);
        Write(dir / "model/main.cpp", modelSource);
        Write(dir / "model/CMakeLists.txt", modelCMakeLists);
        Write(dir / "quad.obj", quadObj);
    }

    // Configures and builds the CMake project in folder against prefix.
    ProcessResult ConfigureAndBuild(const std::string& folder, const std::string& prefix,
                                    const std::string& cmakeArgs = "")
    {
        // The && skips the build when configuring fails, so exitCode is that of the first step to
        // fail, and both steps send their messages to the same output. The build folder lies
        // inside the project's own, so the two projects do not share a CMake cache.
        return RunCommand("cmake -S '" + (dir / folder) + "' -B '" + (dir / (folder + "/build")) +
                          "' -DCMAKE_CXX_COMPILER='" ULM_CXX_COMPILER "' -DCMAKE_PREFIX_PATH='" + prefix + "' " +
                          cmakeArgs + " 2>&1 && cmake --build '" + (dir / (folder + "/build")) + "' 2>&1");
    }

    // Builds the consumer with CMake against prefix, with Assimp's package out of its reach; returns the
    // program's path, or "" after a failure.
    std::string BuildWithCMake(const std::string& prefix, int standard)
    {
        Write(dir / "app/CMakeLists.txt", CMakeLists(standard));
        // This setting makes CMake treat Assimp's package as not found, so a framework package
        // that insisted on Assimp without being asked for the component would break this build.
        ProcessResult r = ConfigureAndBuild("app", prefix, "-DCMAKE_DISABLE_FIND_PACKAGE_assimp=ON");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.exitCode == 0 ? dir / "app/build/consumer" : "";
    }

    // The model importer, built with CMake against prefix; "" after a failure.
    std::string BuildModelWithCMake(const std::string& prefix)
    {
        ProcessResult r = ConfigureAndBuild("model", prefix);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.exitCode == 0 ? dir / "model/build/model" : "";
    }

    // Builds folder's main.cpp with the compiler and pkg-config's flags for module (compilerArgs before them).
    std::string BuildWithPkgConfig(const std::string& pcDir, const std::string& pkgConfigArgs,
                                   const std::string& compilerArgs, const std::string& module = "ulm-entry",
                                   const std::string& folder = "app")
    {
        const std::string out = dir / (folder + "/program");
        // The assignment has pkg-config's exit status, so the compiler is not started when the
        // module is not found. $flags is left unquoted for the shell to split it into separate
        // arguments, and it comes after main.cpp because the linker takes from a static library
        // only what is needed by the references it has already seen.
        ProcessResult r = RunCommand("flags=$(PKG_CONFIG_PATH='" + pcDir + "' pkg-config " + pkgConfigArgs + " " +
                                     module + ") && '" + ULM_CXX_COMPILER + "' " + compilerArgs + " '" +
                                     (dir / (folder + "/main.cpp")) + "' -o '" + out + "' $flags 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.exitCode == 0 ? out : "";
    }

    // Runs the model importer on the quad.
    void ExpectImports(const std::string& program, const std::string& env)
    {
        ASSERT_FALSE(program.empty());
        ProcessResult r = RunCommand(env + " '" + program + "' '" + (dir / "quad.obj") + "' 2>&1");
        EXPECT_EQ(r.exitCode, 42) << r.out;
        // The model is named after quad.obj and the mesh after its "o Quad" line. Two triangles
        // have 2 × 3 = 6 corners, but they share two of the four positions, so 4 vertices are
        // expected: the import must join equal ones.
        EXPECT_EQ(r.out, "quad: 1 meshes, first Quad with 4 vertices and 6 indices\n");
    }

    // Runs the program and checks what it prints; cxx is the lowest __cplusplus it may report.
    void ExpectRuns(const std::string& program, const std::string& env, long cxx)
    {
        ASSERT_FALSE(program.empty());
        ProcessResult r = RunCommand(env + " '" + program + "' 2>&1");
        EXPECT_EQ(r.exitCode, 42) << r.out;
        EXPECT_NE(r.out.find("ulm " ULM_VERSION_STRING " as Installed, C++ "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", a[2] = 3, window 0\n"), std::string::npos) << r.out;
        size_t at = r.out.find("C++ ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The number starts four characters after the C of "C++ ", and atol stops at the comma
        // behind it. The check is a lower bound, since a newer compiler may report a higher value
        // for the same option, such as 202302 against 202100.
        EXPECT_GE(std::atol(r.out.c_str() + at + 4), cxx) << r.out;
    }

    std::string InstallShared()
    {
        const std::string prefix = dir / "shared";
        ProcessResult r = InstallTo(ULM_BINARY_DIR, prefix);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return prefix;
    }

    std::string InstallStatic()
    {
        // An empty setting means that no static build was given, and the caller skips. Otherwise
        // the prefix must hold libulm.a and no libulm.so: with both present the linker would
        // prefer the shared library, and the static tests would no longer test static linking.
        if (std::string(ULM_TEST_STATIC_BUILD).empty())
            return "";
        const std::string prefix = dir / "static";
        ProcessResult r = InstallTo(ULM_TEST_STATIC_BUILD, prefix);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(FolderOf(prefix, "libulm.a"), "") << "not a static build: " ULM_TEST_STATIC_BUILD;
        EXPECT_EQ(FolderOf(prefix, "libulm.so*"), "") << "not a static build: " ULM_TEST_STATIC_BUILD;
        return prefix;
    }
};

// C++23 as g++ 12 reports it, below the final 202302.
constexpr long cxx20 = 202002L;
// Still above the 202002 of C++20, so a consumer that asks for C++23 and is pushed back to C++20
// by the package's flags fails the check.
constexpr long cxx23 = 202100L;

#ifdef ULM_TEST_ASSIMP
constexpr bool withAssimp = true;
#else
constexpr bool withAssimp = false;
#endif

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A package's name and dependencies, then its files.
ProcessResult PackageInfo(const std::string& deb)
{
    // Both outputs land in one string: the fields as "Package: name" and "Depends: ..." lines,
    // then a listing with the path, or a link's target, at the end of each line. Searches
    // therefore end in a newline where a name must be matched to its end.
    return RunCommand("dpkg-deb -f '" + deb + "' Package Depends && dpkg-deb -c '" + deb + "' 2>&1");
}

TEST_F(Install, SharedLibraryCarriesNoRpathAndOnlyOwnHeaders)
{
    const std::string prefix = InstallShared();
    const std::string lib = FolderOf(prefix, "libulm.so");
    ASSERT_NE(lib, "");
    ProcessResult dynamic = RunCommand("readelf -d '" + lib + "/libulm.so' 2>&1");
    EXPECT_NE(dynamic.out.find("Library soname: [libulm.so.1]"), std::string::npos) << dynamic.out;
    // Two searches are needed, as "RUNPATH" does not contain "RPATH". An entry of either kind
    // could make the library look into folders of the machine it was built on.
    EXPECT_EQ(dynamic.out.find("RPATH"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("RUNPATH"), std::string::npos) << dynamic.out;
    // The generated Wayland glue is the library's own business.
    EXPECT_EQ(RunCommand("find '" + prefix + "/include' -name 'xdg-*'").out, "");
    EXPECT_NE(FolderOf(prefix + "/include", "Config.h"), "");
}

TEST_F(Install, SharedWithCMakeAsCxx20)
{
    const std::string prefix = InstallShared();
    ExpectRuns(BuildWithCMake(prefix, 20), "LD_LIBRARY_PATH='" + FolderOf(prefix, "libulm.so") + "'", cxx20);
}

TEST_F(Install, SharedWithPkgConfigAsCxx23)
{
    // The .pc flags must leave the consumer's standard alone; the rpath replaces LD_LIBRARY_PATH.
    const std::string prefix = InstallShared();
    const std::string lib = FolderOf(prefix, "libulm.so");
    // The rpath option stores the prefix's library folder in the program, so no environment is
    // needed to start it. With -std=c++23 given before $flags, a standard in the .pc file would
    // come later on the command line and win, which the __cplusplus check would show.
    ExpectRuns(BuildWithPkgConfig(FolderOf(prefix, "ulm.pc"), "--cflags --libs", "-std=c++23 -Wl,-rpath," + lib), "",
               cxx23);
}

TEST_F(Install, StaticWithPkgConfigAsCxx20)
{
    const std::string prefix = InstallStatic();
    if (prefix.empty())
        GTEST_SKIP() << "no static build given (ULM_TEST_STATIC_BUILD)";
    // --static makes pkg-config add the private libraries and modules, since an archive does not
    // record its dependencies as a shared library does. No library path is set, because ulm is
    // inside the program.
    ExpectRuns(BuildWithPkgConfig(FolderOf(prefix, "ulm.pc"), "--static --cflags --libs", "-std=c++20"), "", cxx20);
}

TEST_F(Install, StaticWithCMakeAsCxx23)
{
    const std::string prefix = InstallStatic();
    if (prefix.empty())
        GTEST_SKIP() << "no static build given (ULM_TEST_STATIC_BUILD)";
    ExpectRuns(BuildWithCMake(prefix, 23), "", cxx23);
}

TEST_F(Install, SharedAssimpWithCMakeImportsAModel)
{
    if (!withAssimp)
        GTEST_SKIP() << "built without Ulm::assimp (ULM_ASSIMP)";
    const std::string prefix = InstallShared();
    ExpectImports(BuildModelWithCMake(prefix), "LD_LIBRARY_PATH='" + FolderOf(prefix, "libulm.so") + "'");
}

TEST_F(Install, StaticAssimpImportsAModelAndBringsAssimp)
{
    if (!withAssimp)
        GTEST_SKIP() << "built without Ulm::assimp (ULM_ASSIMP)";
    const std::string prefix = InstallStatic();
    if (prefix.empty())
        GTEST_SKIP() << "no static build given (ULM_TEST_STATIC_BUILD)";
    ExpectImports(BuildModelWithCMake(prefix), "");
    ExpectImports(BuildWithPkgConfig(FolderOf(prefix, "ulm-assimp.pc"), "--static --cflags --libs", "-std=c++20",
                                     "ulm-assimp", "model"),
                  "");
}

TEST_F(Install, StaticAssimpComponentWithoutAssimpSaysSo)
{
    if (!withAssimp)
        GTEST_SKIP() << "built without Ulm::assimp (ULM_ASSIMP)";
    const std::string prefix = InstallStatic();
    if (prefix.empty())
        GTEST_SKIP() << "no static build given (ULM_TEST_STATIC_BUILD)";
    // The component is asked for while Assimp's package is hidden. With a static library the
    // consumer has to link the library's dependencies too, so configuring must stop with a message
    // that names what is missing, instead of leaving undefined symbols for the link.
    ProcessResult r = ConfigureAndBuild("model", prefix, "-DCMAKE_DISABLE_FIND_PACKAGE_assimp=ON");
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Ulm::assimp needs assimp, which could not be found"), std::string::npos) << r.out;
}

TEST_F(Install, DebianPackagesUnpackToATreeThatBuildsAConsumer)
{
    const std::string debs = ULM_TEST_DEB_DIR;
    if (debs.empty())
        GTEST_SKIP() << "no package folder given (ULM_TEST_DEB_DIR)";
    const std::string version = ULM_VERSION_STRING "-1";
    const std::string runtimeDeb = debs + "/libulm1_" + version + "_amd64.deb";
    const std::string devDeb = debs + "/libulm-dev_" + version + "_amd64.deb";

    // The runtime package holds the library under its soname and depends on what it links.
    ProcessResult runtime =
        RunCommand("dpkg-deb -f '" + runtimeDeb + "' Package Depends && dpkg-deb -c '" + runtimeDeb + "' 2>&1");
    ASSERT_EQ(runtime.exitCode, 0) << runtime.out;
    EXPECT_NE(runtime.out.find("Package: libulm1\n"), std::string::npos) << runtime.out;
    for (const char* dep :
         {"libc6", "libstdc++6", "zlib1g", "libwayland-client0", "libwayland-cursor0", "libxkbcommon0"})
        EXPECT_NE(runtime.out.find(dep), std::string::npos) << dep << "\n" << runtime.out;
#ifdef ULM_TEST_LIBDECOR
    EXPECT_NE(runtime.out.find("libdecor-0-0"), std::string::npos) << runtime.out;
#endif
    EXPECT_NE(runtime.out.find("./usr/lib/x86_64-linux-gnu/libulm.so.1 -> libulm.so." ULM_VERSION_STRING),
              std::string::npos)
        << runtime.out;
    EXPECT_EQ(runtime.out.find(".h\n"), std::string::npos) << runtime.out;

    // The development package holds the rest and depends on the runtime and on its modules' -dev packages.
    ProcessResult dev = RunCommand("dpkg-deb -f '" + devDeb + "' Package Depends && dpkg-deb -c '" + devDeb + "' 2>&1");
    ASSERT_EQ(dev.exitCode, 0) << dev.out;
    EXPECT_NE(dev.out.find("Package: libulm-dev\n"), std::string::npos) << dev.out;
    // The exact version in "libulm1 (= ...)" ties the headers to the library they came with. The
    // std::string elements give the list a single type, which a mix with plain literals would not.
    for (const std::string& dep : {"libulm1 (= " + version + ")", std::string("zlib1g-dev"),
                                   std::string("libwayland-dev"), std::string("libxkbcommon-dev")})
        EXPECT_NE(dev.out.find(dep), std::string::npos) << dep << "\n" << dev.out;
#ifdef ULM_TEST_LIBDECOR
    EXPECT_NE(dev.out.find("libdecor-0-dev"), std::string::npos) << dev.out;
#endif
    for (const char* file :
         {"./usr/include/ulm/ULM.h", "./usr/include/ulm/Config.h", "./usr/lib/x86_64-linux-gnu/libulm_entry.a",
          "./usr/lib/x86_64-linux-gnu/libulm.so ->", "./usr/lib/x86_64-linux-gnu/pkgconfig/ulm.pc",
          "./usr/lib/x86_64-linux-gnu/cmake/Ulm/UlmConfig.cmake"})
        EXPECT_NE(dev.out.find(file), std::string::npos) << file << "\n" << dev.out;
    // The library file itself belongs to the runtime package; dpkg refuses to install two packages
    // that own the same file.
    EXPECT_EQ(dev.out.find("libulm.so." ULM_VERSION_STRING "\n"), std::string::npos) << dev.out;
    EXPECT_EQ(dev.out.find("xdg-"), std::string::npos) << dev.out;
    // Ulm::assimp and what it needs have packages of their own.
    EXPECT_EQ(Lower(runtime.out).find("assimp"), std::string::npos) << runtime.out;
    // Lower-cased because the name is spelled both ways, as in libulm_assimp.so and
    // UlmAssimpTargets.cmake; one search then covers fields and files.
    EXPECT_EQ(Lower(dev.out).find("assimp"), std::string::npos) << dev.out;

    const std::string root = dir / "root";
    // Extracting with -x needs no administrator rights and runs no install scripts. Both packages
    // go into one root, because the development package's libulm.so link leads to a file from the
    // runtime package.
    ProcessResult unpack = RunCommand("dpkg-deb -x '" + runtimeDeb + "' '" + root + "' && dpkg-deb -x '" + devDeb +
                                      "' '" + root + "' 2>&1");
    ASSERT_EQ(unpack.exitCode, 0) << unpack.out;
    const std::string lib = root + "/usr/lib/x86_64-linux-gnu";
    // The tree is not at /usr itself, so the CMake files and the .pc file must both lead to
    // headers and libraries below root.
    ExpectRuns(BuildWithCMake(root + "/usr", 20), "LD_LIBRARY_PATH='" + lib + "'", cxx20);
    ExpectRuns(BuildWithPkgConfig(lib + "/pkgconfig", "--cflags --libs", "-std=c++20"), "LD_LIBRARY_PATH='" + lib + "'",
               cxx20);
    if (withAssimp)
    {
        ProcessResult missing = ConfigureAndBuild("model", root + "/usr");
        EXPECT_NE(missing.exitCode, 0) << missing.out;
        EXPECT_NE(missing.out.find("Ulm::assimp is not installed"), std::string::npos) << missing.out;
        EXPECT_NE(missing.out.find("libulm-assimp-dev"), std::string::npos) << missing.out;
    }
}

TEST_F(Install, DebianAssimpPackagesStandApartAndBuildAnImporter)
{
    const std::string debs = ULM_TEST_DEB_DIR;
    if (debs.empty())
        GTEST_SKIP() << "no package folder given (ULM_TEST_DEB_DIR)";
    if (!withAssimp)
        GTEST_SKIP() << "built without Ulm::assimp (ULM_ASSIMP)";
    const std::string version = ULM_VERSION_STRING "-1";
    const std::string libDeb = debs + "/libulm-assimp1_" + version + "_amd64.deb";
    const std::string devDeb = debs + "/libulm-assimp-dev_" + version + "_amd64.deb";

    // The library under its soname, beside the framework's; Assimp's runtime comes with it.
    ProcessResult lib = PackageInfo(libDeb);
    ASSERT_EQ(lib.exitCode, 0) << lib.out;
    EXPECT_NE(lib.out.find("Package: libulm-assimp1\n"), std::string::npos) << lib.out;
    for (const std::string& dep : {"libulm1 (= " + version + ")", std::string("libassimp5")})
        EXPECT_NE(lib.out.find(dep), std::string::npos) << dep << "\n" << lib.out;
    EXPECT_NE(
        lib.out.find("./usr/lib/x86_64-linux-gnu/libulm_assimp.so.1 -> libulm_assimp.so." ULM_VERSION_STRING "\n"),
        std::string::npos)
        << lib.out;
    EXPECT_EQ(lib.out.find(".h\n"), std::string::npos) << lib.out;
    // The underscore keeps the two names apart: "libulm.so" does not match libulm_assimp.so, so a
    // hit would mean that the framework's own library was packed here as well.
    EXPECT_EQ(lib.out.find("libulm.so"), std::string::npos) << lib.out;

    // Its development files, on top of the framework's, with Assimp's for the .pc file's Requires.private.
    ProcessResult dev = PackageInfo(devDeb);
    ASSERT_EQ(dev.exitCode, 0) << dev.out;
    EXPECT_NE(dev.out.find("Package: libulm-assimp-dev\n"), std::string::npos) << dev.out;
    for (const std::string& dep :
         {"libulm-assimp1 (= " + version + ")", "libulm-dev (= " + version + ")", std::string("libassimp-dev")})
        EXPECT_NE(dev.out.find(dep), std::string::npos) << dep << "\n" << dev.out;
    for (const char* file :
         {"./usr/include/ulm/io/mdl/AssimpImport.h", "./usr/lib/x86_64-linux-gnu/libulm_assimp.so ->",
          "./usr/lib/x86_64-linux-gnu/pkgconfig/ulm-assimp.pc",
          "./usr/lib/x86_64-linux-gnu/cmake/Ulm/UlmAssimpTargets.cmake"})
        EXPECT_NE(dev.out.find(file), std::string::npos) << file << "\n" << dev.out;
    // Each of these belongs to another package: the versioned library file to libulm-assimp1, the
    // other two to libulm-dev.
    for (const char* file : {"libulm_assimp.so." ULM_VERSION_STRING "\n", "UlmConfig.cmake", "ULM.h"})
        EXPECT_EQ(dev.out.find(file), std::string::npos) << file << "\n" << dev.out;

#ifdef ULM_TEST_TOOLS
    // The tool links both libraries.
    ProcessResult tools = PackageInfo(debs + "/ulm-tools_" + version + "_amd64.deb");
    ASSERT_EQ(tools.exitCode, 0) << tools.out;
    for (const std::string& dep : {"libulm1 (= " + version + ")", "libulm-assimp1 (= " + version + ")"})
        EXPECT_NE(tools.out.find(dep), std::string::npos) << dep << "\n" << tools.out;
    EXPECT_NE(tools.out.find("./usr/bin/ulm-media\n"), std::string::npos) << tools.out;
#endif

    const std::string root = dir / "root";
    // All four packages are needed in one tree: the importer's library depends on the framework's,
    // and its development files build on those of libulm-dev. Each command ends in "&&", so the
    // closing true completes the chain, which stops at the first failure.
    std::string unpack;
    for (const std::string& deb :
         {debs + "/libulm1_" + version + "_amd64.deb", debs + "/libulm-dev_" + version + "_amd64.deb", libDeb, devDeb})
        unpack += "dpkg-deb -x '" + deb + "' '" + root + "' && ";
    ProcessResult unpacked = RunCommand(unpack + "true 2>&1");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.out;
    const std::string libDir = root + "/usr/lib/x86_64-linux-gnu";
    ExpectImports(BuildModelWithCMake(root + "/usr"), "LD_LIBRARY_PATH='" + libDir + "'");
    ExpectImports(BuildWithPkgConfig(libDir + "/pkgconfig", "--cflags --libs", "-std=c++20", "ulm-assimp", "model"),
                  "LD_LIBRARY_PATH='" + libDir + "'");
}

} // namespace
