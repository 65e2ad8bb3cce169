#pragma once

// Reading a process's memory figures from /proc, and starting helper programs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// A value in kB from a /proc status file ("VmHWM", "VmRSS"), or -1.
inline long StatusKb(const char* key, const char* file = "/proc/self/status") {
    FILE* f = std::fopen(file, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtol(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

inline long StatusKbOf(pid_t pid, const char* key) {
    const std::string file = "/proc/" + std::to_string(pid) + "/status";
    return StatusKb(key, file.c_str());
}

// Resets the process's peak resident size to its current size (Linux 4.0 and later).
inline bool ResetPeak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Starts a program (looked up in PATH when the name has no slash) with the given
// arguments; `stdoutFd`, when not -1, becomes its standard output. Returns the
// process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace bench
