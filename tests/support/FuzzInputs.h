#pragma once

// The inputs kept beside the fuzz targets: seed corpora and every input a fuzzer once crashed on, so that
// the unit tests replay them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ulm::test
{

struct FuzzInput
{
    std::string path;
    std::string bytes;
};

// Every file under fuzz/<folder> ("regress/DecodePNG", "corpus/DecodeUXM"), sorted by path. A missing or
// empty folder fails the calling test: a replay of nothing would pass without testing anything.
inline std::vector<FuzzInput> FuzzInputs(const std::string& folder)
{
    std::vector<FuzzInput> inputs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ULM_SOURCE_DIR) + "/fuzz/" + folder, ec))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back(
            {entry.path().string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(inputs.begin(), inputs.end(), [](const FuzzInput& a, const FuzzInput& b) { return a.path < b.path; });
    if (inputs.empty())
        ADD_FAILURE() << "fuzz/" << folder << " holds no inputs";
    return inputs;
}

} // namespace ulm::test
