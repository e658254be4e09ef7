#pragma once
// The game's side of the launcher's pipes, written with plain Unix sockets
// and frames built by hand (4-byte big-endian length, then the message), and
// a stand-in game program; shared by the game-link tests and the tests of
// the whole launcher.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <google/protobuf/message_lite.h>

namespace launcher::controllers::testing::pipe_client {

inline constexpr uint32_t kWaitMs = 5000;


inline int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendFrame(int fd, const google::protobuf::MessageLite& message)
{
    const std::string body = message.SerializeAsString();
    std::string frame;
    const uint32_t n = static_cast<uint32_t>(body.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>(n >> 16);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n);
    frame += body;
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// Exactly count bytes, or fewer at the peer's close or the end of the wait.
inline std::string ReadBytes(int fd, size_t count)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

inline bool ReadFrame(int fd, google::protobuf::MessageLite& message)
{
    const std::string header = ReadBytes(fd, 4);
    if (header.size() != 4)
        return false;
    const auto* h = reinterpret_cast<const uint8_t*>(header.data());
    const uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    const std::string body = ReadBytes(fd, n);
    return body.size() == n && message.ParseFromString(body);
}

inline bool SeesEndOfStream(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, static_cast<int>(kWaitMs)) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in game program: writes its cookie, its arguments and its folder,
// then runs until the test lets it go (bounded).
inline const char* const kFakeGame = R"(#!/bin/sh
printf '%s' "$QEL_GAME_COOKIE" > cookie.tmp && mv cookie.tmp cookie.txt
for a in "$@"; do printf '%s\n' "$a"; done > args.txt
pwd > folder.txt
i=0
while [ ! -e release ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done
)";

} // namespace launcher::controllers::testing::pipe_client
