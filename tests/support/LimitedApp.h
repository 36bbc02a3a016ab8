// What the programs that run under an address-space limit share: their arguments as std::string, and the
// process's present size, which a headroom is measured from.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ulm::test
{

inline std::vector<std::string> Args()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < all.size();)
    {
        size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

inline unsigned long long AddressSpaceKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmSize:")
        {
            unsigned long long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

} // namespace ulm::test
