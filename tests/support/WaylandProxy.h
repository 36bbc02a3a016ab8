#pragma once

// A man in the middle between one client and a real compositor, for what a headless compositor cannot be
// made to do on cue: it forwards every message (and the file descriptors that travel with them) both ways,
// can add an event without arguments on the compositor's side (weston's headless shell never sends a
// top-level close), can end the connection when the client sends its n-th display sync (the request
// behind every roundtrip), and can keep globals of a given interface from the client, as a compositor
// without them would. The client gets its end through WAYLAND_SOCKET.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ulm::test
{

class WaylandProxy
{
public:
    // cutAtSync 0 never cuts; the globals of the interfaces in hidden are never announced.
    WaylandProxy(const std::string& socketPath, int cutAtSync = 0, std::vector<std::string> hidden = {})
        : cutAtSync(cutAtSync), hidden(std::move(hidden))
    {
        int pair[2];
        // The child's end must survive exec; the proxy's own ends must not reach any child.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return;
        clientSide = pair[0];
        childEnd = pair[1];
        fcntl(clientSide, F_SETFD, FD_CLOEXEC);
        server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            pipe2(wake, O_CLOEXEC) != 0)
            return;
        thread = std::thread([this] { Run(); });
    }

    ~WaylandProxy()
    {
        stop = true;
        if (wake[1] >= 0 && write(wake[1], "x", 1) < 0)
        {
        }
        if (thread.joinable())
            thread.join();
        for (int fd : {clientSide, childEnd, server, wake[0], wake[1]})
            if (fd >= 0)
                close(fd);
    }

    WaylandProxy(const WaylandProxy&) = delete;
    WaylandProxy& operator=(const WaylandProxy&) = delete;

    bool Ready() const { return thread.joinable(); }
    // The environment entry that hands the child its end of the connection.
    std::string ChildEnv() const { return "WAYLAND_SOCKET=" + std::to_string(childEnd); }
    // Once the child has started, the test process lets go of the child's end.
    void ChildStarted()
    {
        if (childEnd >= 0)
            close(childEnd);
        childEnd = -1;
    }

    // Queues an event without arguments for the client, sent between two whole messages.
    void Inject(uint32_t object, uint16_t opcode)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            injections.emplace_back(object, opcode);
        }
        if (write(wake[1], "x", 1) < 0)
        {
        }
    }

    bool HasCut() const { return cut; }

private:
    struct Stream
    {
        std::vector<char> bytes;
        std::vector<int> fds;
    };

    // Reads what one side sent; false at its end.
    static bool Receive(int fd, Stream& in)
    {
        char buf[65536];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
        iovec iov{buf, sizeof(buf)};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const int* fds = reinterpret_cast<const int*>(CMSG_DATA(c));
            in.fds.insert(in.fds.end(), fds, fds + count);
        }
        in.bytes.insert(in.bytes.end(), buf, buf + n);
        return true;
    }

    // Sends bytes with the descriptors received so far (a peer queues descriptors in order and takes each
    // when the message that needs it arrives, so they may travel early, never late).
    static bool Send(int fd, const char* bytes, size_t size, std::vector<int>& fds)
    {
        while (size)
        {
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
            iovec iov{const_cast<char*>(bytes), size};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            size_t count = fds.size() < 28 ? fds.size() : 28;
            if (count)
            {
                msg.msg_control = control;
                msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
                cmsghdr* c = CMSG_FIRSTHDR(&msg);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int) * count);
                std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * count);
            }
            ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            for (size_t i = 0; i < count; ++i)
                close(fds[i]);
            fds.erase(fds.begin(), fds.begin() + static_cast<std::ptrdiff_t>(count));
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // The whole messages at the front of a stream: their length in bytes. Calls visit(object, opcode, message,
    // size) for each; visit returns false to stop before that message.
    template <typename Visit>
    static size_t WholeMessages(const std::vector<char>& bytes, Visit visit, bool* stopped)
    {
        size_t at = 0;
        *stopped = false;
        while (bytes.size() - at >= 8)
        {
            uint32_t object, word;
            std::memcpy(&object, bytes.data() + at, 4);
            std::memcpy(&word, bytes.data() + at + 4, 4);
            size_t size = word >> 16;
            if (size < 8 || bytes.size() - at < size)
                break;
            if (!visit(object, static_cast<uint16_t>(word & 0xFFFF), bytes.data() + at, size))
            {
                *stopped = true;
                break;
            }
            at += size;
        }
        return at;
    }

    void Run()
    {
        Stream fromClient, fromServer;
        int syncs = 0;
        while (!stop)
        {
            pollfd fds[3] = {{clientSide, POLLIN, 0}, {server, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[2].revents)
            {
                char drain[64];
                if (read(wake[0], drain, sizeof(drain)) < 0)
                {
                }
            }
            if (fds[0].revents)
            {
                if (!Receive(clientSide, fromClient))
                    break;
                bool stopped = false;
                size_t whole = WholeMessages(
                    fromClient.bytes,
                    [&](uint32_t object, uint16_t opcode, const char* message, size_t size)
                    {
                        // wl_display.get_registry(new id): the object whose announcements are filtered.
                        if (object == 1 && opcode == 1 && size >= 12)
                            std::memcpy(&registry, message + 8, 4);
                        return !(object == 1 && opcode == 0 && ++syncs == cutAtSync && cutAtSync > 0);
                    },
                    &stopped);
                if (!Send(server, fromClient.bytes.data(), whole, fromClient.fds))
                    break;
                fromClient.bytes.erase(fromClient.bytes.begin(),
                                       fromClient.bytes.begin() + static_cast<std::ptrdiff_t>(whole));
                if (stopped)
                {
                    cut = true;
                    break;
                }
            }
            if (fds[1].revents)
            {
                if (!Receive(server, fromServer))
                    break;
                bool stopped = false;
                std::vector<char> kept;
                size_t whole = WholeMessages(
                    fromServer.bytes,
                    [&](uint32_t object, uint16_t opcode, const char* message, size_t size)
                    {
                        if (!(registry && object == registry && opcode == 0 && Hidden(message, size)))
                            kept.insert(kept.end(), message, message + size);
                        return true;
                    },
                    &stopped);
                if (!Send(clientSide, kept.data(), kept.size(), fromServer.fds))
                    break;
                fromServer.bytes.erase(fromServer.bytes.begin(),
                                       fromServer.bytes.begin() + static_cast<std::ptrdiff_t>(whole));
            }
            // Between whole messages, so an added event never splits one.
            std::vector<std::pair<uint32_t, uint16_t>> pending;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending.swap(injections);
            }
            for (const auto& [object, opcode] : pending)
            {
                uint32_t message[2] = {object, (8u << 16) | opcode};
                std::vector<int> none;
                Send(clientSide, reinterpret_cast<const char*>(message), sizeof(message), none);
            }
        }
        for (int fd : fromClient.fds)
            close(fd);
        for (int fd : fromServer.fds)
            close(fd);
        // Both ends go, as a compositor that drops a client does.
        shutdown(clientSide, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
    }

    // wl_registry.global(name, interface, version): whether the interface is one to keep from the client.
    bool Hidden(const char* message, size_t size) const
    {
        uint32_t length = 0;
        if (size < 16)
            return false;
        std::memcpy(&length, message + 12, 4);
        if (!length || length > size - 16)
            return false;
        const std::string interface(message + 16, length - 1);
        for (const std::string& name : hidden)
            if (name == interface)
                return true;
        return false;
    }

    int cutAtSync;
    std::vector<std::string> hidden;
    uint32_t registry = 0;
    int clientSide = -1;
    int childEnd = -1;
    int server = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint16_t>> injections;
    std::atomic<bool> stop{false};
    std::atomic<bool> cut{false};
};

} // namespace ulm::test
