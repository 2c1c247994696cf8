// What the checker says of a learner's containment, and how it finds and hands out what the
// machine gives: the statement of each kind of machine word for word, the switch that forces
// a mechanism, the uids of the jobs, the scratch folder given to a compile and taken back,
// and the temporary folder a dropped uid cannot reach.

#include "containment.hpp"
#include "failure.hpp"
#include "run_check.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

using queue_check::CgroupVersion;
using queue_check::Mechanism;
using queue_check::Protections;

// One row of the table below: a machine's protections, with the verdict and the sentence expected
// for them. The two are checked apart because one does not follow from the other: a machine
// without a cgroup can be contained and still have a statement to make.
struct Machine {
    const char* name;
    Protections protections;
    bool contained;
    const char* statement;
};

// googletest finds this by argument-dependent lookup and prints the row's name in a failure, in
// place of the struct's bytes.
void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

// Fills a Protections by hand, so that a row can describe a machine other than the one the test
// runs on. `refused` is the reason that the statement puts in brackets after "not in namespaces"
// or "without a sandbox".
Protections made(Mechanism mechanism, bool seccomp, bool root, CgroupVersion cgroup,
                 const char* refused = "") {
    Protections protections;
    protections.mechanism = mechanism;
    protections.seccomp = seccomp;
    protections.dropsRoot = root;
    protections.cgroup = cgroup;
    // Fixed, so that the "(ABI 3)" in the Landlock rows does not depend on the running kernel; the
    // other rows' statements do not mention it.
    protections.landlockAbi = 3;
    protections.refused = refused;
    return protections;
}

class StatementTest : public ::testing::TestWithParam<Machine> {};

TEST_P(StatementTest, SaysWhichProtectionsHoldWhereAnyIsMissing) {
    const Machine& machine = GetParam();
    EXPECT_EQ(machine.protections.contained(), machine.contained);
    EXPECT_EQ(machine.protections.statement(), machine.statement);
}

// Read together, the rows show what contained() turns on: bubblewrap with the seccomp filter is
// enough without root or a cgroup, while Landlock as the checker's own user is not, since that
// user's files and processes stay in reach. Without a cgroup, the words on processes depend on the
// uid: RLIMIT_NPROC holds them where jobs have uids of their own, and they are not counted where
// jobs share the checker's. The row names become part of the test names, so they must be unique
// and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Machines, StatementTest,
    ::testing::Values(
        Machine{"everything_as_root", made(Mechanism::Bubblewrap, true, true, CgroupVersion::V2),
                true, ""},
        Machine{"everything_as_a_user", made(Mechanism::Bubblewrap, true, false, CgroupVersion::V1),
                true, ""},
        Machine{"bubblewrap_without_a_cgroup",
                made(Mechanism::Bubblewrap, true, false, CgroupVersion::None), true,
                "a learner's code runs in bubblewrap's namespaces, with the seccomp filter, as "
                "this checker's own user, with no cgroup (memory held by rlimits and "
                "AddressSanitizer's own limit, processes not counted)"},
        Machine{"bubblewrap_without_the_filter",
                made(Mechanism::Bubblewrap, false, true, CgroupVersion::V2), false,
                "a learner's code runs in bubblewrap's namespaces, without the seccomp filter "
                "(no libseccomp), as uid 65533 and below, with a cgroup's memory and process "
                "limits; it can read what any user may read, and reach the network"},
        Machine{"landlock_as_root",
                made(Mechanism::Landlock, true, true, CgroupVersion::V2,
                     "bubblewrap cannot make its namespaces here"),
                true,
                "a learner's code runs under Landlock's rules (ABI 3), not in namespaces "
                "(bubblewrap cannot make its namespaces here), with the seccomp filter, as uid "
                "65533 and below, with a cgroup's memory and process limits"},
        Machine{"landlock_as_a_user",
                made(Mechanism::Landlock, true, false, CgroupVersion::None,
                     "bubblewrap is not installed"),
                false,
                "a learner's code runs under Landlock's rules (ABI 3), not in namespaces "
                "(bubblewrap is not installed), with the seccomp filter, as this checker's own "
                "user, with no cgroup (memory held by rlimits and AddressSanitizer's own limit, "
                "processes not counted); it can reach this user's files and processes"},
        Machine{"nothing_as_root",
                made(Mechanism::None, true, true, CgroupVersion::None,
                     "bubblewrap is not installed, and this kernel has no Landlock"),
                false,
                "a learner's code runs without a sandbox (bubblewrap is not installed, and this "
                "kernel has no Landlock), with the seccomp filter, as uid 65533 and below, with "
                "no cgroup (memory held by rlimits and AddressSanitizer's own limit, processes "
                "by RLIMIT_NPROC); it can read what any user may read"}),
    [](const ::testing::TestParamInfo<Machine>& machine) { return machine.param.name; });

// Sets an environment variable for the test's length, putting back what it was.
class Variable {
public:
    // The old value is copied into a std::string before set() runs, since the text getenv points
    // to may not survive a setenv. A `value` of nullopt takes the variable out of the environment,
    // which is not the same as setting it to an empty text.
    Variable(const char* variable, const std::optional<std::string>& value) : name(variable) {
        if (const char* was = std::getenv(variable)) {
            before = was;
        }
        set(value);
    }
    // Where the variable was not set before, `before` is still nullopt and set() unsets it again.
    // Two Variables in one test are undone in the reverse order of their making.
    ~Variable() { set(before); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    Variable(Variable&&) = delete;
    Variable& operator=(Variable&&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Borrowed, not copied: the text must outlive this object, as the string literals passed here
    // do.
    const char* name;
    std::optional<std::string> before;
};

// The status and message findProtections throws with; status 0 where it does not throw.
lab::LabFailure failureOf(const std::string& runner) {
    // Only a LabFailure is caught; another exception leaves this function and fails the test that
    // called it. The protections found are dropped, as the callers look at the refusal alone.
    try {
        queue_check::findProtections("ring_fifo_lab", FIFO_BUBBLEWRAP, runner);
    } catch (const lab::LabFailure& failure) {
        return failure;
    }
    return {0, ""};
}

TEST(FindProtectionsTest, RefusesASwitchThatNamesNoMechanism) {
    // A misspelt value has to be refused and quoted back; taken as no switch at all, it would let
    // a check run under a mechanism that was not asked for.
    const Variable asked("FIFO_CHECK_CONTAINMENT", "bubblewarp");
    const lab::LabFailure failure = failureOf(FIFO_CONTAINED_RUN);
    EXPECT_EQ(failure.status, lab::statusLabFailed);
    EXPECT_EQ(failure.message,
              "ring_fifo_lab: FIFO_CHECK_CONTAINMENT takes bubblewrap, landlock or none, not "
              "'bubblewarp'");
}

TEST(FindProtectionsTest, UsesNoSandboxWhereTheSwitchAsksForNone) {
    const Variable asked("FIFO_CHECK_CONTAINMENT", "none");
    const Protections found =
        queue_check::findProtections("ring_fifo_lab", FIFO_BUBBLEWRAP, FIFO_CONTAINED_RUN);
    EXPECT_EQ(found.mechanism, Mechanism::None);
    EXPECT_EQ(found.refused, "asked for by FIFO_CHECK_CONTAINMENT");
    EXPECT_FALSE(found.contained());
}

TEST(FindProtectionsTest, UsesLandlockWhereTheSwitchAsksForItAndTheKernelHasIt) {
    const Variable asked("FIFO_CHECK_CONTAINMENT", "landlock");
    // The same switch has two right answers, and the kernel decides which is tested: ABI 0 means
    // no Landlock, and a mechanism that was asked for must then fail rather than give way to
    // another.
    if (queue_check::landlock::abiVersion() == 0) {
        const lab::LabFailure failure = failureOf(FIFO_CONTAINED_RUN);
        EXPECT_EQ(failure.message,
                  "ring_fifo_lab: FIFO_CHECK_CONTAINMENT asks for Landlock, which this kernel "
                  "does not have");
        return;
    }
    const Protections found =
        queue_check::findProtections("ring_fifo_lab", FIFO_BUBBLEWRAP, FIFO_CONTAINED_RUN);
    EXPECT_EQ(found.mechanism, Mechanism::Landlock);
    EXPECT_EQ(found.refused, "bubblewrap left out by FIFO_CHECK_CONTAINMENT");
}

// Where the machine has bubblewrap and user namespaces, it is what a check uses; CI, which
// installs it, fails here rather than skip.
TEST(FindProtectionsTest, UsesBubblewrapWhereTheMachineRunsIt) {
    // Unset for the test's length, so that a value in the caller's own environment cannot force
    // the choice.
    const Variable asked("FIFO_CHECK_CONTAINMENT", std::nullopt);
    const Protections found =
        queue_check::findProtections("ring_fifo_lab", FIFO_BUBBLEWRAP, FIFO_CONTAINED_RUN);
    if (found.mechanism != Mechanism::Bubblewrap) {
        // At "1" the assertion fails and gives the reason; unset or at another value it passes,
        // and the test is skipped. The null test comes first because a std::string must not be
        // made from a null pointer.
        const char* required = std::getenv("FIFO_REQUIRE_SANDBOX");
        ASSERT_TRUE(required == nullptr || std::string(required) != "1")
            << "FIFO_REQUIRE_SANDBOX is set, and " << found.refused;
        GTEST_SKIP() << found.refused;
    }
    EXPECT_EQ(found.refused, "");
    EXPECT_TRUE(found.contained());
}

// A bubblewrap that cannot be run is refused by its trial run, not taken on trust.
TEST(FindProtectionsTest, TriesBubblewrapBeforeItIsUsed) {
    const Variable asked("FIFO_CHECK_CONTAINMENT", "bubblewrap");
    const lab::LabFailure failure = failureOf("/nonexistent/fifo_contained_run");
    EXPECT_EQ(failure.status, lab::statusLabFailed);
    // rfind from position 0 can match at the start alone, so this tests for a prefix. The words
    // after "and bubblewrap " are left open, as they depend on why this machine could not run it.
    EXPECT_EQ(failure.message.rfind("ring_fifo_lab: FIFO_CHECK_CONTAINMENT asks for bubblewrap, "
                                    "and bubblewrap ",
                                    0),
              0U)
        << failure.message;
}

TEST(JobUidTest, GivesEachJobAUidOfItsOwnFromTheReservedRange) {
    // Uids count down from 65533, one for each job: job 255 gets 65533 - 255 = 65278.
    EXPECT_EQ(queue_check::jobUid(0), 65533U);
    EXPECT_EQ(queue_check::jobUid(1), 65532U);
    EXPECT_EQ(queue_check::jobUid(255), 65278U);
}

// The scratch folders of these tests, made and removed by the fixture.
class AsRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root has uids to give";
        }
        // TEST_TMPDIR is preferred to the system's temporary folder. The pattern is a writable
        // string because mkdtemp replaces its six X's in place.
        std::string pattern =
            (std::filesystem::path(std::getenv("TEST_TMPDIR") != nullptr
                                       ? std::getenv("TEST_TMPDIR")
                                       : std::filesystem::temp_directory_path().string()) /
             "containment-XXXXXX")
                .string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set once the folder exists, so that TearDown has nothing to remove where mkdtemp failed.
        folder = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that skipped or failed, with `folder` still empty. The
        // error_code overload keeps remove_all from throwing when something cannot be removed.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    [[nodiscard]] const std::string& scratch() const { return folder; }

private:
    std::string folder;
};

struct Owned {
    uid_t uid;
    mode_t mode;
};

// lstat describes the path itself, not what a link points to. The mask drops the file type and
// keeps the permission bits with setuid, setgid and sticky, so a stray special bit fails a
// comparison too.
Owned ownerOf(const std::string& path) {
    struct stat about {};
    EXPECT_EQ(::lstat(path.c_str(), &about), 0) << path;
    return {about.st_uid, about.st_mode & 07777U};
}

// giveFolder must reach the whole tree, so a subfolder and a plain file are checked as well as the
// top. In a job's hands the mode is 0700, closed to other uids; taken back it is 0755, which
// others may read and search but not write. Uid 0 is expected at the end because the fixture runs
// this body as root alone.
TEST_F(AsRootTest, GivesTheScratchFolderToTheCompileAndTakesItBackReadOnly) {
    std::filesystem::create_directory(scratch() + "/tmp");
    std::ofstream(scratch() + "/runner") << "built";
    queue_check::giveFolder(scratch(), queue_check::jobUid(3));
    for (const std::string& path : {scratch(), scratch() + "/tmp", scratch() + "/runner"}) {
        EXPECT_EQ(ownerOf(path).uid, queue_check::jobUid(3)) << path;
        EXPECT_EQ(ownerOf(path).mode, 0700U) << path;
    }
    queue_check::giveFolder(scratch(), ::geteuid());
    for (const std::string& path : {scratch(), scratch() + "/tmp", scratch() + "/runner"}) {
        EXPECT_EQ(ownerOf(path).uid, 0U) << path;
        EXPECT_EQ(ownerOf(path).mode, 0755U) << path;
    }
}

TEST_F(AsRootTest, RefusesATemporaryFolderTheJobsUidsCannotReach) {
    // Reaching a path takes search permission on the folders above it, so closing the parent shuts
    // off `inside` whatever its own mode. The message must name both the temporary folder and the
    // parent that stops the way.
    ASSERT_EQ(::chmod(scratch().c_str(), 0700), 0);
    const std::string inside = scratch() + "/inside";
    std::filesystem::create_directory(inside);
    const Variable temporary("TMPDIR", inside);
    const Variable asked("FIFO_CHECK_CONTAINMENT", std::nullopt);
    const lab::LabFailure failure = failureOf(FIFO_CONTAINED_RUN);
    EXPECT_EQ(failure.status, lab::statusLabFailed);
    EXPECT_EQ(failure.message,
              "ring_fifo_lab: a learner's code runs as uid 65533 and below, which cannot reach "
              "the temporary folder " +
                  inside + ": " + scratch() +
                  " is not searchable by others; set TMPDIR to a folder they can reach");
}

// A checker built where its jobs' uids cannot reach, as in root's own home folder, would score
// every learner's file as one that does not build: it is refused, naming what stops them.
TEST_F(AsRootTest, RefusesCheckerFilesTheJobsUidsCannotReach) {
    struct Row {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        const char* stops;  // "" where nothing does, "folder" or "file"
        const char* because;
    };
    const std::vector<Row> rows{
        {"a reachable file", 0755, 0644, "", ""},
        {"a folder others cannot search", 0700, 0644, "folder", "searchable"},
        {"a file others cannot read", 0755, 0600, "file", "readable"},
    };
    // The rows reuse one path: create_directories accepts a folder that exists, the ofstream
    // truncates the old file, and root can write in spite of the modes the row before left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string inside = scratch() + "/build";
        const std::string file = inside + "/step_runner.cpp.o";
        std::filesystem::create_directories(inside);
        std::ofstream(file) << "object";
        // mkdtemp makes the scratch folder 0700, which would itself stop the jobs' uids; opened
        // here, it leaves the row's modes to decide. The folders above it have to be searchable by
        // others too.
        ASSERT_EQ(::chmod(scratch().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(inside.c_str(), row.folderMode), 0);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        lab::LabFailure failure{0, ""};
        try {
            queue_check::requireReachable("ring_fifo_lab", {FIFO_CONTAINED_RUN, file});
        } catch (const lab::LabFailure& thrown) {
            failure = thrown;
        }
        // The reachable row gets `file` here, which goes unused because its expected message is
        // empty.
        const std::string stops = std::string(row.stops) == "folder" ? inside : file;
        EXPECT_EQ(failure.status, *row.stops == '\0' ? 0 : lab::statusLabFailed);
        EXPECT_EQ(failure.message,
                  *row.stops == '\0'
                      ? ""
                      : "ring_fifo_lab: a learner's code runs as uid 65533 and below, which "
                        "cannot reach the checker's own " +
                            file + ": " + stops + " is not " + row.because +
                            " by others; build the checker in a folder they can reach, or open "
                            "that one to them");
    }
}

// A check killed while a job's compile held its scratch folder leaves it the job's uid's:
// the next check removes it as its own, and leaves one of another user's alone.
TEST_F(AsRootTest, RemovesAGoneChecksFolderAJobsCompileHeld) {
    // Gives a pid whose process is gone. The child leaves by _exit, which runs none of the exit
    // handlers it shares with the test program, and waitpid reaps it, since an unreaped child
    // still holds its pid.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    const std::string stale = scratch() + "/fifo-check-" + std::to_string(gone) + "-AbCdEf";
    const std::string others = scratch() + "/fifo-check-" + std::to_string(gone) + "-GhIjKl";
    for (const std::string& made : {stale, others}) {
        std::filesystem::create_directories(made + "/tmp");
    }
    // Both names carry the dead pid, so the owner has to decide: 65533 - 2 = 65531 is a job's uid,
    // while 1234 lies outside the jobs' range.
    queue_check::giveFolder(stale, queue_check::jobUid(2));
    ASSERT_EQ(::chown(others.c_str(), 1234, 1234), 0);
    // Points removeStaleScratch at this test's folder, away from the scratch folders of real
    // checks.
    const Variable temporary("TMPDIR", scratch());
    queue_check::removeStaleScratch();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(others));
}

}  // namespace
