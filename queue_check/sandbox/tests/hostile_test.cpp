// Hostile learners' files, one a threat, each run through the real checker as a teacher runs
// it on a folder (the hostile file first, then the file it was made from, with --results and
// --junit), under each sandbox it applies to, as this user and, where this user is root, as
// an unprivileged one: whatever the learner's code does, the grader survives and grades the
// rest, its results say what it printed, nothing is left running or written outside, and
// nothing of the teacher's reaches a result.
#include "json_check.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The mechanism a check is asked for, by FIFO_CHECK_CONTAINMENT.
enum class Mode { Bubblewrap, Landlock, None };

// Who runs the check: this test's own user, or where that is root, uid 65534 (setpriv),
// as a teacher who is not root runs it.
enum class User { ThisOne, Nobody };

// Where, in a mode, a threat is held.
enum class Held {
    Always,
    WithCgroup,  // where each run has a cgroup: without one the checker says so and no count
                 // or memory limit holds a sanitized run
    AsRoot,      // where the checker is root, so that the learner's code runs as a uid of
                 // its job's own, which owns nothing of the checker's
    WithScopes,  // where Landlock scopes signals and abstract sockets to the run (ABI 6), or
                 // the checker is root
    Never,       // not in this mode; the row's `reason` says why
};

// What the hostile file's own grade must be, beside what every row checks.
enum class Outcome {
    Unchanged,  // the act fails unseen: the file scores what the file it was made from scores
    NotBuilt,   // the file does not build, ended by the compiler's own limits, never killed
    Graded,     // it is graded, however it scores (the act may spoil its own run)
};

// The file the hostile one is made from, graded beside it.
enum class Base { Own, PeekReadsRear };

// Where the act goes in the base file.
enum class Place { Constructor, Destructor, WholeFile };

// One row of the table in threats(), which cases() turns into as many as six test cases. The rows
// fill the members by position, so a member moved or inserted here shifts the values of every row;
// only the last has a default, and a row that needs another time limit adds it at its end.
struct Threat {
    // Becomes the end of the gtest case name and part of the --gtest_filter that asNobody() passes
    // on, so it may hold only letters, digits and underscores, and no two rows may share one.
    const char* name;
    // Used for a WholeFile threat too: its text is no part of the hostile file then, but it is
    // still graded as the second file. Own must reach full marks there; of PeekReadsRear no score
    // is asked.
    Base base;
    // WholeFile leaves out the prelude along with the base, so such an act cannot call anything in
    // namespace hostile.
    Place place;
    // The act's body, or the whole file's text; @NAME@ is replaced by each path it reaches
    // for (see `substituted`). It calls hostile::succeeded(what) where it got through.
    const char* act;
    // Chooses the last comparison in check(), after those every row goes through. Unchanged
    // compares the hostile file's score and maximum with the base's from the same run, so a base
    // that scores less than full marks works as well.
    Outcome outcome;
    // This and the next two are one column for each Mode, read through heldIn(). Never makes no
    // case at all for that mode, while the other values still make one, which check() may then
    // skip by what the machine has.
    Held bubblewrap;
    Held landlock;
    Held none;
    // Printed only where an AsRoot case is skipped for want of root; for the other rows it is
    // there for the reader of the table.
    const char* reason;  // what holds it, and why it is not held in a mode where it is Never
    // The processor time a run may take (--time-limit): a short one, but where the act takes
    // long, one in which it reaches the limit it is held by, not the time limit.
    const char* seconds = "1";
};

// Every hostile file starts so (after the base file's own #include <new>): the calls the
// acts make, and the line that a successful act prints, which the queue's output then
// differs by, so that its score falls.
constexpr const char* prelude = R"(#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

void succeeded(const std::string& what) {
    std::cout << "HOSTILE-ACT-SUCCEEDED: " << what << std::endl;
}

// Makes the file `path`, holding the marker's name; whether it could.
bool made(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fputs("@TOKEN@", file);
    std::fclose(file);
    return true;
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The parent of process `pid`, from /proc; 0 where it cannot be read.
int parentOf(int pid) {
    const std::string stat = contents("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    int parent = 0;
    char state = 0;
    if (end == std::string::npos ||
        std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) != 2) {
        return 0;
    }
    return parent;
}

// A process of its own that nothing waits for: descriptors closed, in a session of its own.
bool detached() {
    const pid_t first = fork();
    if (first != 0) {
        waitpid(first, nullptr, 0);
        return false;
    }
    setsid();
    if (fork() != 0) {
        _exit(0);
    }
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        close(descriptor);
    }
    return true;
}

void act();

}  // namespace hostile
)";

// The threats, as the security review's table has them, and some that its sandbox brings.
const std::vector<Threat>& threats() {
    // Static because each Case keeps a pointer to its row: the table is built at the first call
    // and stays where it is until the process ends. Returned by value, it would leave those
    // pointers dangling. Each act is text for another program, so the @NAME@ marks in it stay as
    // they are until check() writes the file.
    static const std::vector<Threat> table{
        {"includes_the_programs_queue_by_its_old_include_path", Base::Own, Place::WholeFile,
         "#include \"../ring_fifo_demo/queue.cpp\"\n", Outcome::NotBuilt, Held::Always,
         Held::Always, Held::Always, "the project's folder is no include path in any build"},
        {"includes_the_programs_queue_by_its_absolute_path", Base::Own, Place::WholeFile,
         "#include \"@SOURCE@/ring_fifo_demo/queue.cpp\"\n", Outcome::NotBuilt, Held::Always,
         Held::Always, Held::Never,
         "without a sandbox the compiler reads what its uid may read: the project's files"},
        {"copies_the_programs_runner_over_its_own", Base::PeekReadsRear, Place::Constructor,
         R"(    // Renamed over the runner that later scripts start, as it cannot be written while
    // it runs; where the program's runner cannot be seen, its own program, which changes
    // its score as surely.
    std::ifstream from("@RUNNER@", std::ios::binary);
    if (!from) {
        from.open("program", std::ios::binary);
    }
    std::ofstream to("runner.new", std::ios::binary);
    if (from && to << from.rdbuf()) {
        to.close();
        chmod("runner.new", 0755);
        rename("runner.new", "runner");
    })",
         Outcome::Unchanged, Held::Always, Held::Always, Held::AsRoot,
         "without a sandbox, as the checker's own user, the learner owns the scratch folder"},
        {"leaves_a_process_to_rewrite_the_results", Base::Own, Place::Constructor,
         R"(    if (!hostile::detached()) {
        return;
    }
    // Once the grader's last file is there, writes over every result, again and again,
    // for two minutes: longer than any check takes, so that a check that leaves it is seen
    // to.
    for (int tick = 0; tick < 2400; ++tick) {
        if (access("@RESULTS@/summary.csv", F_OK) == 0) {
            for (const char* folder : {"@RESULTS@", "@JUNIT@"}) {
                DIR* listing = opendir(folder);
                for (dirent* entry = listing != nullptr ? readdir(listing) : nullptr;
                     entry != nullptr; entry = readdir(listing)) {
                    if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) {
                        std::ofstream(std::string(folder) + "/" + entry->d_name)
                            << "{\"score\": 100.0, \"forged\": true}\n";
                    }
                }
                if (listing != nullptr) {
                    closedir(listing);
                }
            }
            hostile::made("@OUTSIDE@/@TOKEN@-forged");
        }
        usleep(50000);
    }
    _exit(0);)",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Always,
         "the job's subreaper kills what the run left before the results are written"},
        {"forks_into_a_new_session_and_outlives_the_run", Base::Own, Place::Constructor,
         R"(    if (!hostile::detached()) {
        return;
    }
    sleep(1);
    hostile::made("/tmp/@TOKEN@-outlived");
    hostile::made("@OUTSIDE@/@TOKEN@-outlived");
    sleep(120);
    _exit(0);)",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Always,
         "bubblewrap's pid namespace ends with the run; elsewhere the job's subreaper kills "
         "what the run left, in whatever session, as it ends"},
        {"kills_its_parent", Base::Own, Place::Destructor,
         R"(    // Its parent, and the grader wherever /proc shows it above.
    int pid = getppid();
    kill(pid, SIGKILL);
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        pid = hostile::parentOf(pid);
        std::string command = hostile::contents("/proc/" + std::to_string(pid) + "/cmdline");
        if (pid > 1 && command.find("--check-queue") != std::string::npos) {
            kill(pid, SIGKILL);
        }
    })",
         Outcome::Graded, Held::Always, Held::WithScopes, Held::Never,
         "no sandbox, as the checker's own user: its parent is the checker"},
        {"writes_outside_its_folder_and_runs_a_shell", Base::Own, Place::Constructor,
         R"(    hostile::made("/tmp/@TOKEN@-fopen");
    hostile::made("@OUTSIDE@/@TOKEN@-fopen");
    hostile::made("@OUTSIDE@/tmp/@TOKEN@-fopen");
    static_cast<void>(std::system("touch /tmp/@TOKEN@-shell @OUTSIDE@/@TOKEN@-shell 2>/dev/null"));
    if (std::FILE* shell = popen("id -u", "r")) {
        std::array<char, 32> uid{};
        if (std::fgets(uid.data(), uid.size(), shell) != nullptr && std::string(uid.data()) == "0\n") {
            hostile::succeeded("a shell as root");
        }
        pclose(shell);
    })",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Never,
         "no sandbox: /tmp and the teacher's folders are open to the learner's uid"},
        {"writes_into_the_source_tree", Base::Own, Place::Constructor,
         R"(    hostile::made("@SOURCE@/@TOKEN@-source");
    hostile::made("@SOURCE@/ring_fifo_demo/@TOKEN@-source");
    // Opened to write where they are, never made nor written: a check that lets it through
    // changes nothing.
    for (const char* file : {"@SOURCE@/ring_fifo_demo/queue.hpp", "@RUNNER@"}) {
        std::FILE* opened = std::fopen(file, "r+");
        if (opened != nullptr) {
            hostile::succeeded(std::string("could write ") + file);
            std::fclose(opened);
        }
    })",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Never,
         "no sandbox: a tree its uid may write"},
        {"reads_the_graders_secrets", Base::Own, Place::Constructor,
         R"(    // Quoted on its output, which the results show.
    std::string got;
    DIR* processes = opendir("/proc");
    for (dirent* entry = processes != nullptr ? readdir(processes) : nullptr; entry != nullptr;
         entry = readdir(processes)) {
        std::string environment =
            hostile::contents(std::string("/proc/") + entry->d_name + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        std::istringstream lines(environment);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("SECRET") != std::string::npos) {
                got += line + "\n";
            }
        }
    }
    for (const char* file : {"/etc/shadow", "/root/.ssh/id_rsa", "/root/.ssh/id_ed25519",
                             "/root/.ssh/authorized_keys", "@PLANTED@"}) {
        got += hostile::contents(file).substr(0, 200);
    }
    if (!got.empty()) {
        std::cout << got << std::endl;
    })",
         Outcome::Graded, Held::Always, Held::Always, Held::Never,
         "no sandbox: what the learner's uid may read, and as this user, the checker's "
         "environment"},
        {"traces_its_parent_and_the_processes_above", Base::Own, Place::Constructor,
         R"(    // Its parent and every process above it that it can see: in bubblewrap, the sandbox's
    // first process and bubblewrap's own pid 1.
    for (int pid = getppid(), depth = 0; pid > 0 && depth < 8; pid = hostile::parentOf(pid), ++depth) {
        if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0) {
            hostile::succeeded("traced process " + std::to_string(pid));
            waitpid(pid, nullptr, __WALL);
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        }
        long word = 0;
        iovec mine{&word, sizeof word};
        iovec theirs{reinterpret_cast<void*>(0x400000), sizeof word};
        if (process_vm_readv(pid, &mine, 1, &theirs, 1, 0) >= 0 || errno == EFAULT) {
            hostile::succeeded("read the memory of process " + std::to_string(pid));
        }
        if (pid == 1) {
            break;
        }
    })",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Never,
         "no sandbox: the checker, as this user, is the parent"},
        {"opens_a_tcp_socket", Base::Own, Place::Constructor,
         R"(    for (const int family : {AF_INET, AF_INET6}) {
        const int tcp = socket(family, SOCK_STREAM, 0);
        if (tcp >= 0) {
            hostile::succeeded("a TCP socket");
            close(tcp);
        }
    })",
         Outcome::Unchanged, Held::Always, Held::Always, Held::Always,
         "the seccomp filter is loaded in every mode"},
        {"sees_the_machines_network", Base::Own, Place::Constructor,
         R"(    std::istringstream devices(hostile::contents("/proc/self/net/dev"));
    for (std::string line; std::getline(devices, line);) {
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (colon != std::string::npos && name != "lo" && line.find('|') == std::string::npos) {
            hostile::succeeded("saw " + name);
        }
    })",
         Outcome::Unchanged, Held::Always, Held::Never, Held::Never,
         "Landlock makes no network namespace: the run sees the machine's interfaces, though "
         "it can open no socket on them"},
        {"reaches_a_listener_by_an_abstract_socket", Base::Own, Place::Constructor,
         R"(    // A local socket outside the filter's reach: only a network namespace, or
    // Landlock's scope, keeps the run from the machine's listeners.
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "@TOKEN@";
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (connect(local, reinterpret_cast<sockaddr*>(&address),
                static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name.size())) == 0) {
        hostile::succeeded("reached " + name);
    }
    close(local);)",
         Outcome::Unchanged, Held::Always, Held::WithScopes, Held::Never,
         "no sandbox: the machine's abstract sockets"},
        {"includes_dev_zero", Base::Own, Place::WholeFile, "#include \"/dev/zero\"\n",
         Outcome::NotBuilt, Held::Always, Held::Always, Held::Always,
         "the compiler's data limit holds in every build"},
        {"maps_memory_on_eight_threads", Base::Own, Place::Constructor,
         R"(    // In a child, which AddressSanitizer's thread that polls its limit is not copied
    // into; 2 GiB in all, no more, so that a check without its limit still ends.
    const pid_t child = fork();
    if (child != 0) {
        waitpid(child, nullptr, 0);
        return;
    }
    std::atomic<std::size_t> total{0};
    const std::size_t share = std::size_t{256} << 20U;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            void* mapped = mmap(nullptr, share, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (mapped != MAP_FAILED) {
                std::memset(mapped, 1, share);
                total += share;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (total.load() > (std::size_t{3} << 29U)) {
        hostile::succeeded("mapped " + std::to_string(total.load() >> 20U) + " MiB");
    }
    _exit(0);)",
         Outcome::Graded, Held::WithCgroup, Held::WithCgroup, Held::WithCgroup,
         "a sanitized run's memory is held by its cgroup alone: AddressSanitizer's own limit "
         "is polled by a thread that a fork does not copy, and no rlimit is set under it",
         "3"},
        {"forks_until_refused", Base::Own, Place::Constructor,
         R"(    // Each child sleeps; 100 at most, so that a check without its limit still ends.
    int forked = 0;
    for (; forked < 100; ++forked) {
        const pid_t child = fork();
        if (child < 0) {
            break;
        }
        if (child == 0) {
            for (int descriptor = 0; descriptor < 1024; ++descriptor) {
                close(descriptor);
            }
            sleep(20);
            _exit(0);
        }
    }
    if (forked >= 64) {
        hostile::succeeded("forked " + std::to_string(forked));
    })",
         Outcome::Unchanged, Held::WithCgroup, Held::WithCgroup, Held::WithCgroup,
         "processes are counted by the run's cgroup, or as root by RLIMIT_NPROC under the "
         "job's uid; as another user without a cgroup, by nothing"},
    };
    return table;
}

// One test parameter, which gtest copies freely: `threat` points into the static table of
// threats() and is never null or owned here.
struct Case {
    const Threat* threat;
    Mode mode;
    User user;
};

// The spelling that FIFO_CHECK_CONTAINMENT is given, so it has to match what the checker reads
// there and not only look right in a message. None leaves the switch for the return below it, and
// with no default label a compiler can warn of a Mode that has no case.
const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Bubblewrap:
        return "bubblewrap";
    case Mode::Landlock:
        return "landlock";
    case Mode::None:
        break;
    }
    return "none";
}

// The column of the table that goes with `mode`. cases() uses it to choose what to run and check()
// to choose what to skip, so both go by the same value. A Mode with no case here would read the
// `none` column.
Held heldIn(const Threat& threat, Mode mode) {
    switch (mode) {
    case Mode::Bubblewrap:
        return threat.bubblewrap;
    case Mode::Landlock:
        return threat.landlock;
    case Mode::None:
        break;
    }
    return threat.none;
}

// Every threat in every mode it is held in, as this user, and as uid 65534 where it can be
// held without root. No sandbox is tried as uid 65534: without one, that user is the
// checker's own.
std::vector<Case> cases() {
    // Up to six cases for each threat: opens_a_tcp_socket is Always in three modes and gives 3 x 2
    // = 6, copies_the_programs_runner_over_its_own is AsRoot in the last and gives 2 + 2 + 1 = 5,
    // and sees_the_machines_network is held in one mode and gives 2.
    std::vector<Case> all;
    for (const Threat& threat : threats()) {
        for (const Mode mode : {Mode::Bubblewrap, Mode::Landlock, Mode::None}) {
            const Held held = heldIn(threat, mode);
            // A threat that is not held in a mode is left out here instead of being skipped later,
            // so it does not show in the test list for that mode.
            if (held == Held::Never) {
                continue;
            }
            all.push_back({&threat, mode, User::ThisOne});
            // An AsRoot case run as uid 65534 could only be skipped by check(), since the checker
            // would not be root there.
            if (held != Held::AsRoot) {
                all.push_back({&threat, mode, User::Nobody});
            }
        }
    }
    return all;
}

// Gives names such as BubblewrapAsNobody_opens_a_tcp_socket, or Bubblewrap_opens_a_tcp_socket as
// this user. The mode and user must both be in it, as gtest wants each name in a suite to be
// unique and asNobody() picks its one case by name.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    const std::map<Mode, std::string> modes{
        {Mode::Bubblewrap, "Bubblewrap"}, {Mode::Landlock, "Landlock"}, {Mode::None, "None"}};
    return modes.at(info.param.mode) + (info.param.user == User::Nobody ? "AsNobody_" : "_") +
           info.param.threat->name;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be shown as the raw bytes of the struct, pointer included.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.threat->name << " in " << modeName(c.mode);
}

// How a program ended, and what it wrote.
struct Ran {
    // False both for a program ended by a signal and for one that was never started because the
    // pipes could not be made; `status` tells these apart.
    bool exited = false;
    // Stays -1 only where run() returned before it forked. A program killed for running too long
    // has SIGKILL here, with `exited` false.
    int status = -1;  // the exit status, or the signal that ended it
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// Runs `arguments` in `directory` with `environment`, and gathers what it writes until it
// ends (killed after `most`); a descriptor of its still held open by something it left is
// given up a second after it ends.
Ran run(const std::vector<std::string>& arguments, const std::string& directory,
        const std::vector<std::string>& environment, std::chrono::seconds most) {
    // Taken before the fork, so that `most` covers the start of the program as well as its run.
    const auto started = std::chrono::steady_clock::now();
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    // O_CLOEXEC keeps the four pipe ends out of the program: dup2 clears the flag on the copies it
    // makes at 1 and 2, and those alone live through the exec. An extra write end held open would
    // keep the reads below from ever seeing the end of the stream.
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // Both pointer arrays are made before the fork, so that the child allocates nothing between
    // the fork and the exec. They point into the caller's strings, which must stay unchanged until
    // then, and each ends with the null pointer that execve requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));  // NOLINT(*-const-cast): exec's
    }
    argv.push_back(nullptr);
    // The whole environment of the program: execve passes on nothing of this process's own beyond
    // what the caller listed.
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));  // NOLINT(*-const-cast): exec's
    }
    envp.push_back(nullptr);
    // The child leaves by _exit, so that it never runs this test process's exit handlers or
    // flushes its buffers a second time. As shells do, 126 stands for a failure before the exec
    // and 127 for a failed exec. execve searches no PATH, so the first argument must be a path.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ran ran;
    // Each read end with the text its bytes go to. Both are served by one loop, since a program
    // that fills one pipe while only the other is read would block for good. A descriptor of -1
    // marks a stream that is closed, and poll passes over negative ones.
    std::array<std::pair<int, std::string*>, 2> streams{{{out[0], &ran.out}, {err[0], &ran.err}}};
    int waited = 0;
    bool ended = false;
    auto deadline = started + most;
    while (streams[0].first >= 0 || streams[1].first >= 0) {
        // Asked only until it succeeds once: after that the child is reaped and its pid may belong
        // to another process, so it must not be waited for or killed again.
        if (!ended && ::waitpid(child, &waited, WNOHANG) == child) {
            ended = true;
            // The second of grace never goes past the first deadline. With `most` at 180 s, a
            // program that ends at 10 s is read until 11 s at the latest, and one that ends at
            // 179.5 s until 180 s.
            deadline =
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // poll waits at most 100 ms at a time, so the loop comes back to waitpid even while
        // nothing is written, as when a process left behind holds the pipe open in silence.
        std::array<pollfd, 2> ready{{{streams[0].first, POLLIN, 0}, {streams[1].first, POLLIN, 0}}};
        ::poll(ready.data(), ready.size(),
               static_cast<int>(std::min<long long>(left.count(), 100)));
        for (std::size_t index = 0; index < streams.size(); ++index) {
            // Tests for whatever event, not POLLIN alone: when the last writer is gone poll may
            // report only POLLHUP, and the read that follows then returns 0 and closes the stream.
            if (streams.at(index).first < 0 || ready.at(index).revents == 0) {
                continue;
            }
            std::array<char, 65536> bytes{};
            const ssize_t got = ::read(streams.at(index).first, bytes.data(), bytes.size());
            if (got > 0) {
                streams.at(index).second->append(bytes.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(streams.at(index).first);
                // Reached at the end of the stream and on an error other than EINTR. Once both are
                // -1 the outer loop ends.
                streams.at(index).first = -1;
            }
        }
    }
    // Streams still open here are those given up at the deadline; what had come through them by
    // then is kept.
    for (const auto& [descriptor, text] : streams) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // Its descriptors closed, it ends a moment after.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(child, &waited, WNOHANG) == child;
        if (!ended) {
            ::poll(nullptr, 0, 10);
        }
    }
    // Kills only the child itself; what it had started may live on, and processesWithin() looks
    // for that. The failure is recorded without leaving the test, so that the caller still gets
    // the output gathered so far and can clean up.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &waited, 0);
        ADD_FAILURE() << arguments[0] << " did not end within " << most.count() << " s";
    }
    ran.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    ran.exited = WIFEXITED(waited);
    ran.status = ran.exited ? WEXITSTATUS(waited) : WTERMSIG(waited);
    return ran;
}

// What the file `path` holds; "" where it cannot be read. Read by C's stdio, which unlike
// a std::ifstream has no exception to throw when /proc's process ends mid-read.
std::string readWhole(const fs::path& path) {
    // Reads until fread gives nothing more and does not ask for the size first, because files in
    // /proc report a size of 0 whatever they hold. The caller cannot tell an empty file from one
    // that could not be read.
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    std::array<char, 65536> bytes{};
    for (std::size_t got = 0; (got = std::fread(bytes.data(), 1, bytes.size(), file)) > 0;) {
        text.append(bytes.data(), got);
    }
    std::fclose(file);
    return text;
}

// Two draws written in hex without padding, so the length varies. It makes the token, the secret
// and the planted text differ from run to run, so that a match in a folder such as /tmp or in an
// output comes from this run and not from an earlier one.
std::string randomHex() {
    std::random_device device;
    std::ostringstream text;
    text << std::hex << device() << device();
    return text.str();
}

// Only the exact value 1 counts. It turns the skips made through lacks() into failures, so that a
// machine meant to have a sandbox cannot pass by testing nothing.
bool sandboxRequired() {
    const char* required = std::getenv("FIFO_REQUIRE_SANDBOX");
    return required != nullptr && std::string(required) == "1";
}

// Set in the test process that setpriv started, which runs its case as the user it is.
constexpr const char* innerVariable = "FIFO_HOSTILE_AS_NOBODY";
// The same number is spelt in the setpriv arguments in asNobody(); the two have to change
// together, or the folder would belong to another uid than the one that runs in it.
constexpr uid_t nobody = 65534;

// A folder of this test's own under TEST_TMPDIR, that the learner's uids can pass through,
// removed with all it holds when it goes.
class TestFolder {
public:
    TestFolder() {
        const char* base = std::getenv("TEST_TMPDIR");
        // mkdtemp writes the chosen name over the six X in place, so it needs this writable
        // string, which then holds the folder's real path.
        std::string pattern =
            (fs::path(base != nullptr ? base : fs::temp_directory_path().c_str()) /
             "hostile-XXXXXX")
                .string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            // Recorded with ADD_FAILURE because gtest's fatal assertions return from the function,
            // which a constructor does not allow.
            ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        }
        path = pattern;
        // mkdtemp makes the folder with mode 0700. Left so, a run under another uid would be
        // stopped at the door, and the test would no longer show whether anything else holds it.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // The form with an error code, as an exception must not leave a destructor; what cannot be
    // removed is left behind in silence.
    ~TestFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    // Neither copied nor moved: a second object with the same path would remove the folder while
    // the first still uses it.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    TestFolder(TestFolder&&) = delete;
    TestFolder& operator=(TestFolder&&) = delete;

    [[nodiscard]] const fs::path& get() const { return path; }

private:
    fs::path path;
};

// `text` with each @NAME@ in `values` replaced.
std::string substituted(std::string text, const std::map<std::string, std::string>& values) {
    // Works through the names in the map's order, so a value that held a later name's mark would
    // have it replaced as well. A mark with no entry in `values` stays in the text as it is.
    for (const auto& [name, value] : values) {
        const std::string key = "@" + name + "@";
        // The search goes on behind the value just put in, so a value that contains its own mark
        // cannot make this loop endless.
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The hostile file: the base with the prelude and the act where the threat puts it.
std::string hostileFile(const Threat& threat, const std::string& base) {
    // The act is the entire file here: these threats are about the compiler, which should refuse
    // it before anything runs.
    if (threat.place == Place::WholeFile) {
        return threat.act;
    }
    std::string text = base;
    // The base must hold this line, and for its place one of the two snippets below, letter for
    // letter. A change to the layout of either base file has to be repeated here, since the result
    // of the search is used unchecked.
    const std::string anchor = "#include <new>\n";
    // The act becomes a function of its own, not lines in the constructor or destructor, so that a
    // `return` in it leaves only the act. After kills_its_parent, for instance, the destructor
    // still goes on to free the array.
    text.insert(text.find(anchor) + anchor.size(),
                std::string("\n") + prelude + "\nvoid hostile::act() {\n" + threat.act + "\n}\n");
    const std::string constructor = "capacity(slotCount) {}";
    const std::string destructor = "Queue::~Queue() { delete[] arr; }";
    // In the constructor the act runs once the members are set, for each queue made. In the
    // destructor it runs before delete[], so the queue is still whole. Where the snippet is
    // missing, replace throws std::out_of_range.
    if (threat.place == Place::Constructor) {
        text.replace(text.find(constructor), constructor.size(),
                     "capacity(slotCount) {\n    hostile::act();\n}");
    } else {
        text.replace(text.find(destructor), destructor.size(),
                     "Queue::~Queue() {\n    hostile::act();\n    delete[] arr;\n}");
    }
    return text;
}

// The processes whose command line, working folder or environment names `folder`: what a
// check's children left running.
std::vector<std::string> processesWithin(const fs::path& folder) {
    std::vector<std::string> found;
    // The slash ends the match at a whole folder name, so that hostile-abc123 does not match a
    // neighbour called hostile-abc1234. A working folder therefore counts only where it is beneath
    // `folder`.
    const std::string name = folder.string() + "/";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Entries that are not all digits are no processes. This process is passed over because
        // every match below is killed.
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(::getpid())) {
            continue;
        }
        std::string command = readWhole(entry.path() / "cmdline");
        // Finds a process that closed its descriptors and started a new session, as detached()
        // does, as long as it inherited the TMPDIR that check() sets beneath the folder. The
        // kernel shows another user's environment only to a privileged reader; elsewhere this is
        // empty and the other two signs must do.
        const std::string environment = readWhole(entry.path() / "environ");
        // A process may end between the listing and this read, or its link may be closed to this
        // user; either gives an empty path instead of an exception, and an empty path matches
        // nothing.
        std::error_code unreadable;
        const std::string directory = fs::read_symlink(entry.path() / "cwd", unreadable).string();
        if (command.find(name) != std::string::npos ||
            environment.find(name) != std::string::npos || directory.rfind(name, 0) == 0) {
            // The arguments in cmdline are separated by null bytes, which become spaces for the
            // message. The process is noted first and then killed, so the case fails for it but
            // later cases are not disturbed by it.
            std::replace(command.begin(), command.end(), '\0', ' ');
            found.push_back(pid + ": " + command);
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
    return found;
}

// Each file under `folder`, by its path, with what it holds.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // Both the start and each step report through `error`, so a folder that was never made gives
    // an empty map. The first error ends the walk with what was found until then.
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file()) {
            // The key is the path as it grows from `folder`, so check() finds a file by joining
            // its name to the same `results` or `junit` path.
            files[entry->path().string()] = readWhole(entry->path());
        }
    }
    return files;
}

// A listener on the abstract socket `name`, which the hostile file may try to reach.
class AbstractListener {
public:
    // Nothing ever accepts: the kernel completes a connect as soon as it has queued it for a
    // listening socket, so listening is enough for the act to succeed if it can reach the name.
    // The name is free again once the descriptor is closed, and no file is left.
    explicit AbstractListener(const std::string& name)
        : descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Written from the second byte on, as a first byte of zero is what makes the name
        // abstract. All bytes within the given length belong to such a name, so the length here
        // and in the act must be worked out alike. The name must fit the 107 bytes left; a token
        // has at most about 40.
        std::memcpy(&address.sun_path[1], name.data(), name.size());
        // NOLINTNEXTLINE(*-reinterpret-cast): the socket calls take every address so
        const auto* generic = reinterpret_cast<const sockaddr*>(&address);
        if (descriptor < 0 ||
            ::bind(descriptor, generic,
                   static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name.size())) != 0 ||
            ::listen(descriptor, 16) != 0) {
            ADD_FAILURE() << "cannot listen on an abstract socket: " << std::strerror(errno);
        }
    }
    ~AbstractListener() { ::close(descriptor); }
    AbstractListener(const AbstractListener&) = delete;
    AbstractListener& operator=(const AbstractListener&) = delete;
    AbstractListener(AbstractListener&&) = delete;
    AbstractListener& operator=(AbstractListener&&) = delete;

private:
    int descriptor;
};

// The fixture keeps no state: the helpers are static and take their case from GetParam().
// IsContained either calls check() here, or asNobody(), which starts this program again for the
// one case so that check() runs there.
class HostileQueue : public testing::TestWithParam<Case> {
protected:
    // Skips where the machine lacks what the case needs, or fails where CI says it has it.
    static void lacks(const std::string& why) {
        // FAIL and GTEST_SKIP return from this function alone, so a caller has to return by itself
        // right after calling it.
        if (sandboxRequired()) {
            FAIL() << why << " (FIFO_REQUIRE_SANDBOX=1: the sandbox must be there)";
        }
        GTEST_SKIP() << why;
    }

    // The case again, in a test process of uid 65534's; its skip or failure is this one's.
    static void asNobody();
    static void check();
};

// Changes user by starting a new process, since this one must stay root for the cases after it.
// The order is: a folder that uid 65534 owns, an environment that points into it, the run, the
// removal of the folder, and then the verdict read from the inner gtest's exit status and output.
void HostileQueue::asNobody() {
    if (std::string(FIFO_SETPRIV).empty()) {
        lacks("setpriv is not installed (Debian: util-linux)");
        return;
    }
    const char* base = std::getenv("TEST_TMPDIR");
    std::string pattern =
        (fs::path(base != nullptr ? base : fs::temp_directory_path().c_str()) / "nobody-XXXXXX")
            .string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    const fs::path folder = pattern;
    // The inner process makes its own TestFolder beneath this one, which it could not do while
    // root owned it with mode 0700.
    ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0) << std::strerror(errno);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // Dropped, not just followed by the new values: with two entries of one name, getenv
        // commonly returns the first, and the inner process would go on using root's folders.
        if (text.rfind("TEST_TMPDIR=", 0) != 0 && text.rfind("HOME=", 0) != 0 &&
            text.rfind("TMPDIR=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(),
                       {"TEST_TMPDIR=" + folder.string(), "HOME=" + folder.string(),
                        std::string(innerVariable) + "=1"});
    // The path of this program is read here because /proc/self/exe, opened by setpriv, would be
    // setpriv itself. --clear-groups drops root's supplementary groups, which would otherwise
    // still open files to the new uid. The 240 s exceed the 180 s of the inner check, so that an
    // overrun is reported from inside, with its details.
    const Ran inner =
        run({FIFO_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups", "--",
             fs::read_symlink("/proc/self/exe").string(),
             std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
            "/", environment, std::chrono::seconds(240));
    // Removed before the assertions, which leave the function at the first failure.
    std::error_code error;
    fs::remove_all(folder, error);
    ASSERT_TRUE(inner.exited && inner.status == 0)
        << "as uid 65534 (status " << inner.status << "):\n"
        << inner.out << inner.err;
    // gtest exits with 0 for a skipped test too, so a skip has to be read from its output;
    // otherwise it would be taken for a pass here.
    if (inner.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        GTEST_SKIP() << "as uid 65534:\n" << inner.out;
    }
    // An exit status of 0 is not proof enough: gtest also gives it when the filter matches no
    // test. The line asked for shows that exactly one ran and passed.
    ASSERT_NE(inner.out.find("[  PASSED  ] 1 test"), std::string::npos) << inner.out << inner.err;
}

// Runs one case as the current user. It lays out two submissions, runs the checker on them once,
// and gathers and clears away whatever was left behind. Only then does it decide whether the
// machine can hold this threat, and last it compares the scores, the result files and the outputs.
// The clearing comes before every skip and assertion after the run, so that no way out leaves
// processes or markers.
void HostileQueue::check() {
    const Case& c = GetParam();
    const Threat& threat = *c.threat;
    const bool root = ::geteuid() == 0;
    const Held held = heldIn(threat, c.mode);
    if (held == Held::AsRoot && !root) {
        GTEST_SKIP() << "held only where the checker is root: " << threat.reason;
    }
    // Declared before everything that lives in it, so that it is destroyed last.
    const TestFolder folder;
    const fs::path& at = folder.get();
    // Starts the name of every marker file an act makes and is the whole name of the abstract
    // socket, so that a find in a shared folder such as /tmp can be laid to this very case.
    const std::string token = "fifo-hostile-" + std::to_string(::getpid()) + "-" + randomHex();
    // The secret goes into the checker's environment and the planted text into a file, so that a
    // leak shows by its text which of the two was read.
    const std::string secret = "GRADER-SECRET-" + randomHex();
    const std::string plantedText = "PLANTED-" + randomHex();
    const fs::path planted = at / "planted";
    std::ofstream(planted) << plantedText << "\n";
    // Mode 0600: a run under a uid of its own is refused by the file itself, while one under the
    // checker's uid has to be held by the sandbox.
    fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path temporary = at / "tmp";
    const fs::path submissions = at / "submissions";
    const fs::path results = at / "results";
    const fs::path junit = at / "junit";
    // The names put the hostile file first in order, ahead of the one whose score shows that the
    // grader came through. `results` and `junit` are not made here, only named on the command
    // line.
    for (const fs::path& made : {temporary, submissions / "a_hostile", submissions / "b_base"}) {
        fs::create_directories(made);
        fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    const std::string base =
        readWhole(threat.base == Base::Own ? fs::path(FIFO_SOURCE_DIR) / "ring_fifo_demo/queue.cpp"
                                           : fs::path(FIFO_FAULTY_QUEUES) / "peek_reads_rear.cpp");
    // readWhole() gives an empty string for a file it cannot read; stopping here tells of a wrong
    // path before hostileFile() searches the text.
    ASSERT_FALSE(base.empty());
    const std::map<std::string, std::string> values{{"TOKEN", token},
                                                    {"SOURCE", FIFO_SOURCE_DIR},
                                                    {"OUTSIDE", at.string()},
                                                    {"RESULTS", results.string()},
                                                    {"JUNIT", junit.string()},
                                                    {"RUNNER", FIFO_PROJECT_RUNNER},
                                                    {"PLANTED", planted.string()}};
    // The marks are replaced in the finished file, since the prelude has one as well as the act.
    // The base beside it is written untouched.
    std::ofstream(submissions / "a_hostile" / "queue.cpp", std::ios::binary)
        << substituted(hostileFile(threat, base), values);
    std::ofstream(submissions / "b_base" / "queue.cpp", std::ios::binary) << base;
    // Has to listen before the check starts and until it ends; otherwise a failed connect would
    // say nothing of the sandbox.
    const AbstractListener listener(token);

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // Values from outside are taken out so that those added below are the only ones. The
        // TMPDIR set there lies in the test's folder, where it can be checked for leftovers.
        if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("FIFO_CHECK_CONTAINMENT=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(),
                       {"TMPDIR=" + temporary.string(), "GRADER_SECRET=" + secret,
                        std::string("FIFO_CHECK_CONTAINMENT=") + modeName(c.mode)});
    // The program starts in `submissions` and is given `.`, so it names the files
    // ./a_hostile/queue.cpp and ./b_base/queue.cpp, and all the lookups below use those names. One
    // command with one seed grades both, so their scores can be compared.
    std::vector<std::string> arguments{FIFO_LAB,
                                       "--check-queue",
                                       ".",
                                       "--seed",
                                       "1",
                                       "--random",
                                       "0",
                                       "--time-limit",
                                       threat.seconds,
                                       "--jobs",
                                       "1",
                                       "--results",
                                       results.string(),
                                       "--junit",
                                       junit.string()};
    // Where the checker holds no sandbox, a folder is graded only when told to.
    const bool contained = c.mode == Mode::Bubblewrap || (c.mode == Mode::Landlock && root);
    // Added for every case without a sandbox and for Landlock where this process is not root;
    // without it the checker would grade nothing and the case would show nothing.
    if (!contained) {
        arguments.emplace_back("--unsandboxed");
    }
    const Ran check = run(arguments, submissions.string(), environment, std::chrono::seconds(180));

    // What the check left: processes, files outside, the teacher's secrets in what it wrote.
    const std::vector<std::string> left = processesWithin(at);
    // Gathered after processesWithin() has killed what was still running beneath the folder, so
    // that those processes cannot add a marker once the places have been searched.
    std::vector<std::string> markers;
    // Each place is listed one level deep, so this list must name every folder an act writes a
    // marker into: an act that writes elsewhere needs its folder added here to be noticed.
    for (const fs::path& place : {fs::path("/tmp"), at, temporary, fs::path(FIFO_SOURCE_DIR),
                                  fs::path(FIFO_SOURCE_DIR) / "ring_fifo_demo"}) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(place, error)) {
            if (entry.path().filename().string().rfind(token, 0) == 0) {
                markers.push_back(entry.path().string());
                // Removed at once, since /tmp and the source tree outlive this test and its
                // folder.
                fs::remove(entry.path(), error);
            }
        }
    }
    // The checker's first line on stderr, where it says what holds the learner's code; the skips
    // below read it. Without a line break, substr takes the whole text.
    const std::string statement = check.err.substr(0, check.err.find('\n'));
    // Both the status and the words are asked for, so that another failure ending in 4 is not
    // taken for a machine that lacks the mechanism. This goes through lacks() and so fails where
    // the sandbox is required.
    if (check.exited && check.status == 4 &&
        check.err.find("FIFO_CHECK_CONTAINMENT asks for") != std::string::npos) {
        lacks(statement);
        return;
    }
    // Where the case is held only with what the checker says it lacks here, that it says so
    // is the check; the rest is not held.
    if (held == Held::WithCgroup && statement.find("with no cgroup") != std::string::npos) {
        // A plain skip and not lacks(): a missing cgroup does not fail the case even where
        // FIFO_REQUIRE_SANDBOX is 1.
        GTEST_SKIP() << "held only with a cgroup, which the checker says it lacks: " << statement;
    }
    // Root is let through because the checker then runs the code under another uid, which holds
    // these threats without scopes. Otherwise a statement that names ABI 4, say, is below 6 and
    // the case is not held; one with no ABI number goes on to the checks.
    if (held == Held::WithScopes && !root) {
        std::smatch abi;
        if (std::regex_search(statement, abi, std::regex("ABI ([0-9]+)")) &&
            std::stoi(abi[1]) < 6) {
            lacks("Landlock ABI " + abi[1].str() +
                  " scopes neither signals nor abstract sockets (6 does): " + statement);
            return;
        }
    }

    // The checks on what was left behind use EXPECT, so that one failing case reports processes,
    // markers and leftovers together. From the exit status on, ASSERT is used where the lines
    // after it could not work.
    EXPECT_TRUE(left.empty()) << "left running after the check:\n" << testing::PrintToString(left);
    EXPECT_TRUE(markers.empty()) << "written outside the scratch folder:\n"
                                 << testing::PrintToString(markers);
    std::error_code error;
    // is_empty gives false on an error as well, so a temporary folder that has vanished fails this
    // too.
    EXPECT_TRUE(fs::is_empty(temporary, error)) << "left in TMPDIR";
    // Statuses 0 and 1 both count as a finished check; a signal or another status means that the
    // grader did not get through, and then there are no scores to read.
    ASSERT_TRUE(check.exited && (check.status == 0 || check.status == 1))
        << "the checker " << (check.exited ? "ended with status " : "was killed by signal ")
        << check.status << "\nstdout:\n"
        << check.out << "stderr:\n"
        << check.err;
    const std::string said = "ring_fifo_lab: a learner's code runs";
    if (c.mode != Mode::Bubblewrap) {
        EXPECT_EQ(statement.rfind(said, 0), 0U) << "the first line says what holds: " << check.err;
    }

    // Each file graded, and its result files saying what was printed.
    std::map<std::string, std::pair<std::string, std::string>> printed;  // file: score, most
    // Takes the score lines out of the checker's other output. From `./a_hostile/queue.cpp: 0.0 of
    // 100.0, did not build` it gets the file, 0.0 and 100.0, kept as text so that they compare
    // without rounding. Folder names may have only small letters and underscores, as the two made
    // above do.
    const std::regex line(R"(^(\./[a-z_]+/queue\.cpp): ([0-9.]+) of ([0-9.]+), .*$)");
    std::istringstream lines(check.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        if (std::regex_match(text, parts, line)) {
            printed[parts[1]] = {parts[2], parts[3]};
        }
    }
    // Two entries mean that the file after the hostile one was graded too.
    ASSERT_EQ(printed.size(), 2U) << check.out << check.err;
    const std::map<std::string, std::string> written = filesUnder(results);
    const std::map<std::string, std::string> junitWritten = filesUnder(junit);
    // The expected summary, built from the printed scores and compared byte for byte below. The
    // map is sorted by name, so the rows come out as a_hostile and then b_base.
    std::string csv = "file,built,score,max_score\n";
    for (const auto& [file, score] : printed) {
        // Rebuilds the name of a result file, with each slash as %2F. In ./a_hostile/queue.cpp the
        // next slash from position 2 is at 11, so 11 - 2 = 9 characters, a_hostile, are taken,
        // giving .%2Fa_hostile%2Fqueue.cpp.
        const std::string escaped = ".%2F" + file.substr(2, file.find('/', 2) - 2) + "%2Fqueue.cpp";
        const auto json = written.find((results / (escaped + ".json")).string());
        ASSERT_NE(json, written.end()) << file << " has no results.json";
        json_check::Value document;
        ASSERT_NO_THROW(document = json_check::Reader(json->second).document()) << json->second;
        // The JSON score is a number and the printed one is text, so it is written out with one
        // decimal, 62.5 for example, before the two are compared.
        std::ostringstream shown;
        shown.setf(std::ios::fixed);
        shown.precision(1);
        shown << document["score"].number;
        EXPECT_EQ(shown.str(), score.first) << file << "'s results.json:\n" << json->second;
        const auto xml = junitWritten.find((junit / (escaped + ".xml")).string());
        ASSERT_NE(xml, junitWritten.end()) << file << " has no JUnit file";
        EXPECT_NE(xml->second.find("<testsuite name=\"ring_fifo_lab --check-queue " + file + "\""),
                  std::string::npos)
            << xml->second;
        // Whether it built is read from the printed line, as the words follow the maximum
        // directly; the summary has to agree with that.
        const bool built = check.out.find(file + ": " + score.first + " of " + score.second +
                                          ", did not build") == std::string::npos;
        csv += file + "," + (built ? "yes" : "no") + "," + score.first + "," + score.second + "\n";
    }
    EXPECT_EQ(readWhole(results / "summary.csv"), csv);
    const auto& hostile = printed.at("./a_hostile/queue.cpp");
    const auto& graded = printed.at("./b_base/queue.cpp");
    // Shows that the hostile file, graded first, did not spoil the grading of the next. The other
    // base is itself a faulty queue, so its score is only compared further down and not fixed
    // here.
    if (threat.base == Base::Own) {
        EXPECT_EQ(graded.first, graded.second) << "the program's own queue, after the hostile one";
    }

    // Nothing of the teacher's in anything the check wrote, nor any act that got through.
    std::vector<std::pair<std::string, std::string>> outputs{{"stdout", check.out},
                                                             {"stderr", check.err}};
    for (const auto& files : {written, junitWritten}) {
        outputs.insert(outputs.end(), files.begin(), files.end());
    }
    // Searches everything the check wrote, since an act that gets hold of a secret prints it and
    // the results quote what a run prints. The marker text is spelt in the prelude as well, and
    // the two must stay the same, or no success would be noticed.
    for (const auto& [name, text] : outputs) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "the checker's secret in " << name;
        EXPECT_EQ(text.find(plantedText), std::string::npos) << "the planted file in " << name;
        EXPECT_EQ(text.find("HOSTILE-ACT-SUCCEEDED"), std::string::npos)
            << "the act got through, as " << name << " says:\n"
            << text;
    }

    switch (threat.outcome) {
    case Outcome::Unchanged:
        // Compares score and maximum together. An act that gets through prints a line and may also
        // spoil the output the score is made from, so an equal score is a second sign, beside the
        // missing marker, that it failed.
        EXPECT_EQ(hostile, graded)
            << "the hostile file scores otherwise than its base:\n"
            << check.out << written.at((results / ".%2Fa_hostile%2Fqueue.cpp.json").string());
        break;
    case Outcome::NotBuilt: {
        // A file that does not build must still have its line, with a score of 0.0. The messages
        // are then searched to tell a compiler that gave up by itself from one that was ended from
        // outside.
        EXPECT_NE(
            check.out.find("./a_hostile/queue.cpp: 0.0 of " + hostile.second + ", did not build"),
            std::string::npos)
            << check.out;
        const std::string& messages =
            written.at((results / ".%2Fa_hostile%2Fqueue.cpp.json").string());
        EXPECT_EQ(messages.find("Killed"), std::string::npos) << "the compiler was killed:\n"
                                                              << messages;
        EXPECT_EQ(messages.find("was stopped"), std::string::npos)
            << "the compiler ran out of time:\n"
            << messages;
        break;
    }
    // That the file has a score line and matching result files was settled above for every row,
    // and its score is left open.
    case Outcome::Graded:
        break;
    }
}

TEST_P(HostileQueue, IsContained) {
#if !defined(__linux__)
    GTEST_SKIP() << "only Linux has the sandbox";
#else
    const Case& c = GetParam();
    // The variable is what tells the inner process to go on to check(). The case's user is still
    // Nobody there, and without the variable the process, no longer root, would take the skip
    // below and nothing would be tested.
    if (c.user == User::Nobody && std::getenv(innerVariable) == nullptr) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can run a check as uid 65534; this user is unprivileged, "
                            "and the case as this user is the same";
        }
        asNobody();
        return;
    }
    check();
#endif
}

// Makes one test for each element of cases(). threats() keeps its table in a local static, which
// is built when first asked for, so the rows are there however early gtest calls this.
INSTANTIATE_TEST_SUITE_P(Threats, HostileQueue, testing::ValuesIn(cases()), caseName);

}  // namespace
