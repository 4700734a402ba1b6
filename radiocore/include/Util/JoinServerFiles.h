#pragma once
// The join server's certificate files, written at start from the "network"
// settings and read by the HTTPS requests. They live in a folder of their
// own that only this process's user may enter, each with mode 0600.
namespace JoinServerFiles {

constexpr const char* FOLDER = "/var/run/lora/joinserver";
constexpr const char* SERVER_CA = "/var/run/lora/joinserver/lns-js.crt";
constexpr const char* CLIENT_CERT = "/var/run/lora/joinserver/lns-js.pem";
constexpr const char* CLIENT_KEY = "/var/run/lora/joinserver/lns-js.key";
constexpr unsigned FOLDER_MODE = 0700;
constexpr unsigned FILE_MODE = 0600;

}  // namespace JoinServerFiles
