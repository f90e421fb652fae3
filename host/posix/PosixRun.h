// A program run for the plug-in (HostServices::runCommand) on a POSIX
// system: spawned without a shell, in a process group of its own, with no
// descriptor of the host's but an empty input and a pipe for its output.
#pragma once

#include <cstddef>
#include <cstdint>

int HostPosixRunCommand(const char* const* argv, uint32_t timeoutMs, char* why, size_t whySize);
