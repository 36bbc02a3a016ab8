#pragma once

// Installs a build of the framework into a prefix, as a user would, for the tests that use it from outside.

#include "Process.h"

#include <string>

namespace ulm::test
{

// Runs `cmake --install` of buildDir into prefix; the output is returned for a failure message.
inline ProcessResult InstallTo(const std::string& buildDir, const std::string& prefix)
{
    return RunCommand("cmake --install '" + buildDir + "' --prefix '" + prefix + "' 2>&1");
}

// The folder below root that holds a file of this name, or "" when there is none.
inline std::string FolderOf(const std::string& root, const std::string& name)
{
    ProcessResult r = RunCommand("find '" + root + "' -name '" + name + "' -printf '%h\\n' | head -n 1");
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

} // namespace ulm::test
