// fuzz_dir.cpp: the private working directory and file writing shared by the fuzz targets.
#include "fuzz_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The private directory, removed when the fuzzer ends normally.
static std::string private_directory;

static void remove_private_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(private_directory, ignored);
}

void enter_private_directory() {
    // Memory-backed when possible: every run writes and reads a file.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("velmora fuzz: private directory");
        std::abort();
    }
    private_directory = pattern;
    std::atexit(remove_private_directory);
}

void write_whole_file(const char* name, const uint8_t* data, size_t size) {
    // Removing first keeps a FIFO or a directory that a reader might have left from blocking us.
    unlink(name);
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror("velmora fuzz: open");
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror("velmora fuzz: write");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}
