/*
 * Creates a temporary file under a name nobody else holds and wraps its descriptor in a stdio
 * stream, which the ScratchFile owns until its destructor closes it. The constructor picks a
 * folder, tries names until one is free, gives the name up where the platform allows, then opens
 * the stream. Bytes may arrive through duplicates of the descriptor, while contents() reads them
 * back through the stream. Failures other than a taken name go to failTestHelper, which aborts.
 */
#include "scratch_file.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// open, close and the process id: POSIX declares them in <fcntl.h> and <unistd.h>; Windows
// (MSVC and MinGW alike) in <fcntl.h>, <io.h> and <process.h>, each with a leading underscore.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

std::filesystem::path scratchFolder() {
    // A variable that is set but empty counts as unset; an empty folder would put the files in the
    // current directory.
    if (const char* folder = std::getenv("TEST_TMPDIR"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        failTestHelper("ScratchFile: no temporary folder");
    }
    return folder;
}

#ifdef _WIN32
int processId() { return _getpid(); }
int createExclusively(const std::string& path) {
    return _open(path.c_str(),
                 _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                 _S_IREAD | _S_IWRITE);
}
void forgetName(const std::string& /*path*/) {}  // _O_TEMPORARY deletes it on the last close
std::FILE* streamOn(int descriptor) { return _fdopen(descriptor, "w+b"); }
#else
int processId() { return static_cast<int>(getpid()); }
int createExclusively(const std::string& path) {
    // O_EXCL makes open fail with EEXIST if the name exists, which the constructor takes as a
    // clash. O_CLOEXEC keeps this descriptor out of programs the test starts; duplicates do not
    // inherit that flag.
    return open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
}
void forgetName(const std::string& path) {
    if (unlink(path.c_str()) != 0) {
        failTestHelper("ScratchFile: unlink");
    }
}
std::FILE* streamOn(int descriptor) { return fdopen(descriptor, "w+"); }
#endif

}  // namespace

void failTestHelper(const char* what) {
    std::perror(what);
    std::abort();
}

ScratchFile::ScratchFile() {
    static unsigned counter = 0;
    static std::random_device randomSource;
    const std::filesystem::path folder = scratchFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter rises on every attempt, so a retry never repeats a name: in process 41 a
        // clash on 41-1 moves on to 41-2, with a fresh random number.
        const std::string name = "fifo-scratch-" + std::to_string(processId()) + "-" +
                                 std::to_string(++counter) + "-" + std::to_string(randomSource());
        const std::string path = (folder / name).string();
        const int descriptor = createExclusively(path);
        if (descriptor < 0 && errno == EEXIST) {
            continue;
        }
        if (descriptor < 0) {
            failTestHelper(("ScratchFile: cannot create " + path).c_str());
        }
        forgetName(path);
        file = streamOn(descriptor);
        if (file == nullptr) {
            failTestHelper("ScratchFile: fdopen");
        }
        return;
    }
    failTestHelper(("ScratchFile: every name tried in " + folder.string() + " was taken").c_str());
}

ScratchFile::~ScratchFile() {
    if (std::fclose(file) != 0) {
        failTestHelper("ScratchFile: fclose");
    }
}

int ScratchFile::descriptor() const {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

std::string ScratchFile::contents() const {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        failTestHelper("ScratchFile: fseek to the start");
    }
    std::string text;
    std::array<char, 256> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), count);
    }
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(file) != 0) {
        failTestHelper("ScratchFile: fread");
    }
    // Duplicates share this position, so without the seek a later write through a redirected
    // descriptor could overwrite text already captured.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        failTestHelper("ScratchFile: fseek to the end");
    }
    return text;
}
