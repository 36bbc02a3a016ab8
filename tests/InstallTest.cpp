// Installs the framework into a temporary prefix and builds an application against it from outside
// the source tree, once through the CMake package and once through pkg-config.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ulm::test;

namespace
{

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

} // namespace

TEST(Install, PackageAndPkgConfigBuildAnApplication)
{
    TempDir dir;
    const std::string prefix = dir / "prefix";
    ASSERT_EQ(RunCommand("cmake --install " ULM_BINARY_DIR " --prefix " + prefix + " >/dev/null 2>&1").exitCode, 0);

    ASSERT_EQ(RunCommand("mkdir -p " + (dir / "app")).exitCode, 0);
    Write(dir / "app/main.cpp", "#include <ulm/ULM.h>\n"
                                "ulm::SInt_32 Main(ulm::Str_8* name, ulm::Str_8*, ulm::Version*)\n"
                                "{\n"
                                "    *name = \"Installed\";\n"
                                "    ulm::Log::SetOutputCallback(nullptr);\n"
                                "    return ulm::GetAppName_8() == \"Installed\" ? 42 : 1;\n"
                                "}\n");
    Write(dir / "app/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                      "project(App CXX)\n"
                                      "find_package(Ulm 1.2 REQUIRED)\n"
                                      "add_executable(app main.cpp)\n"
                                      "target_link_libraries(app PRIVATE Ulm::entry)\n");
    const std::string env = "LD_LIBRARY_PATH=$(dirname $(find " + prefix + " -name 'libulm.so' | head -n1)) ";

    ProcessResult configure =
        RunCommand("cmake -S " + (dir / "app") + " -B " + (dir / "app/build") + " -DCMAKE_PREFIX_PATH=" + prefix +
                   " 2>&1 && cmake --build " + (dir / "app/build") + " 2>&1");
    ASSERT_EQ(configure.exitCode, 0) << configure.out;
    EXPECT_EQ(RunCommand(env + (dir / "app/build/app")).exitCode, 42);

    const std::string pc = "PKG_CONFIG_PATH=$(dirname $(find " + prefix + " -name ulm.pc | head -n1)) ";
    ProcessResult build = RunCommand(pc + "sh -c 'g++ " + (dir / "app/main.cpp") + " -o " + (dir / "app/app2") +
                                     " $(pkg-config --cflags --libs ulm-entry)' 2>&1");
    ASSERT_EQ(build.exitCode, 0) << build.out;
    EXPECT_EQ(RunCommand(env + (dir / "app/app2")).exitCode, 42);
}
