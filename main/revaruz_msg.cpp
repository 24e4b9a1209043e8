// revaruz-msg: sends one message to a running program's main window and prints the result.
//
//   revaruz-msg [--socket PATH | --pid PID] [--post] [--timeout MS] MESSAGE [WPARAM [LPARAM]]
//
// MESSAGE is a number (decimal or 0x hexadecimal) or app+N / user+N for the private messages
// counted from their bases (app+503 is the gravity setter). WPARAM and LPARAM are signed integers,
// 0 when left out. Exit status 0 when a reply came (or the message was posted), 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/messages.h"
#include "platform/msgsocket.h"

namespace {

bool ParseInteger(const char* text, int64_t* out) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') return false;
    *out = value;
    return true;
}

bool ParseMessage(const char* text, uint32_t* out) {
    int64_t base = 0, value = 0;
    if (std::strncmp(text, "app+", 4) == 0) base = kWmApp, text += 4;
    else if (std::strncmp(text, "user+", 5) == 0) base = kWmUser, text += 5;
    if (!ParseInteger(text, &value) || value < 0 || base + value > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(base + value);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: revaruz-msg [--socket PATH | --pid PID] [--post] [--timeout MS] MESSAGE [WPARAM [LPARAM]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    int64_t pid = 0, timeout = 5000;
    plat::MessageRequest request;
    int32_t positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--socket") == 0 && i + 1 < argc) path = argv[++i];
        else if (std::strcmp(a, "--pid") == 0 && i + 1 < argc && ParseInteger(argv[i + 1], &pid)) ++i;
        else if (std::strcmp(a, "--timeout") == 0 && i + 1 < argc && ParseInteger(argv[i + 1], &timeout)) ++i;
        else if (std::strcmp(a, "--post") == 0) request.flags |= plat::kMessagePosted;
        else if (positional == 0 && ParseMessage(a, &request.message)) ++positional;
        else if (positional == 1 && ParseInteger(a, &request.wparam)) ++positional;
        else if (positional == 2 && ParseInteger(a, &request.lparam)) ++positional;
        else return Usage();
    }
    if (positional == 0 || timeout < 0 || timeout > INT32_MAX || pid < 0 || pid > INT32_MAX) return Usage();
    std::string error;
    if (path.empty()) {
        const std::string folder = plat::MessageSocketFolder(&error);
        if (folder.empty()) {
            std::fprintf(stderr, "revaruz-msg: %s\n", error.c_str());
            return 1;
        }
        path = plat::MessageSocketPath(folder, static_cast<int32_t>(pid));
    }
    int64_t result = 0;
    if (!plat::SendSocketMessage(path, request, &result, static_cast<int32_t>(timeout), &error)) {
        std::fprintf(stderr, "revaruz-msg: %s\n", error.c_str());
        return 1;
    }
    if (!(request.flags & plat::kMessagePosted)) std::printf("%lld\n", static_cast<long long>(result));
    return 0;
}
