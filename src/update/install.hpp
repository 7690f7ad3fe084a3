// Putting a downloaded and verified release in the place of the running program: the new program
// file is written beside the old one and renamed over it, so the path always holds a whole
// program, the old or the new; the running process goes on from the old file until it restarts.
// Refused, with nothing replaced, where the file is not this program's to replace: a program the
// system's package manager installed, or a folder this user cannot write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.hpp"

namespace quorv::update {

struct InstallPlaces {
    // The program file to replace; empty: the running program's.
    std::filesystem::path program;
    // The package manager's lists of the files it installed (Debian's dpkg).
    std::filesystem::path package_lists = "/var/lib/dpkg/info";
};

// The running program's file (what a restart starts again), read through /proc.
std::filesystem::path running_program_file();

// Whether `bytes` are a program this computer runs: an ELF executable for x86-64 Linux.
bool is_program_for_this_computer(std::span<const std::uint8_t> bytes);

// Replaces the program file with `program_bytes`, keeping its permissions. Blocking.
Status install_program(std::span<const std::uint8_t> program_bytes, const InstallPlaces& places = {});

}  // namespace quorv::update
