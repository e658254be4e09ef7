#pragma once
// The game's side of the launcher's pipes, written with plain Unix sockets
// and frames built by hand (4-byte big-endian length, then the message), and
// a stand-in game program; shared by the game-link tests and the tests of
// the whole launcher.

#include <sys/socket.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <google/protobuf/message_lite.h>

#include "../../../libs/clientbox/tests/pipe_test_kit.h"

namespace launcher::controllers::testing::pipe_client {

// The plain-socket client end of the pipe library's own tests.
using hv::clientbox::testing::ConnectTo;
using hv::clientbox::testing::SeesEndOfStream;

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
    const hv::clientbox::testing::Bytes bytes = hv::clientbox::testing::ReadExactly(fd, count);
    return std::string(bytes.begin(), bytes.end());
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
