#pragma once

// The inputs kept beside the fuzz targets: seed corpora and every input a fuzzer once crashed on, so that
// the unit tests replay them.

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

// Every file under fuzz/<folder> ("regress/DecodePNG", "corpus/DecodeUXM"), sorted by path; none when the
// folder does not exist.
inline std::vector<FuzzInput> FuzzInputs(const std::string& folder)
{
    std::vector<FuzzInput> inputs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ULM_SOURCE_DIR) + "/fuzz/" + folder, ec))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back(
            {entry.path().string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(inputs.begin(), inputs.end(), [](const FuzzInput& a, const FuzzInput& b) { return a.path < b.path; });
    return inputs;
}

} // namespace ulm::test
