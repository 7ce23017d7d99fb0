// SPDX-License-Identifier: MIT
#include "record.hpp"

#include "on_path.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#if !defined(ALLIANCES_SOURCE_DIR) || !defined(ALLIANCES_PROGRAM) || !defined(CXX_COMPILER) || !defined(C_COMPILER)
#error "ALLIANCES_SOURCE_DIR, ALLIANCES_PROGRAM, CXX_COMPILER and C_COMPILER must say where and how the bench was built"
#endif

namespace fs = std::filesystem;

namespace {

fs::path recordDir;
std::FILE* report = nullptr;
std::ofstream raw;

const fs::path& sourceDir()
{
    static const fs::path dir = fs::path(ALLIANCES_SOURCE_DIR).lexically_normal();
    return dir;
}

// `path`'s path below `top`, or nothing where it lies outside.
std::optional<fs::path> below(const fs::path& path, const fs::path& top)
{
    fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(top);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative;
}

// What git says in `dir`, without its last line feed; nothing where git or
// the directory is not there, or git fails.
std::optional<std::string> git(const fs::path& dir, const std::vector<std::string>& args)
{
    static const std::string program = onPath("git");
    if (program.empty() || !fs::is_directory(dir)) {
        return std::nullopt;
    }
    // No optional locks: git status then leaves another's checkout as it is.
    std::vector<std::string> argv{program, "--no-optional-locks"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<std::string> text = outputOf(argv, dir);
    if (text && !text->empty() && text->back() == '\n') {
        text->pop_back();
    }
    return text;
}

// The git checkout that `dir` lies in: its top, the commit it is at, and
// what is changed in it.
struct Checkout {
    fs::path top;
    std::string commit;
    std::time_t committed;
    std::string changes;  // git status --porcelain, a line a file changed or untracked (and not ignored)
};

// Files below `leftOut` (this run's record) do not count as changes.
std::optional<Checkout> checkoutOf(const fs::path& dir, const std::optional<fs::path>& leftOut = std::nullopt)
{
    const auto top = git(dir, {"rev-parse", "--show-toplevel"});
    const auto commit = git(dir, {"log", "-1", "--format=%H %ct"});
    std::vector<std::string> status = {"status", "--porcelain", "--", ":/"};
    if (leftOut) {
        status.push_back(":(top,exclude)" + leftOut->string());
    }
    const auto changes = git(dir, status);
    if (!top || !commit || !changes || commit->size() < 42) {
        return std::nullopt;
    }
    return Checkout{*top, commit->substr(0, 40), std::strtoll(commit->c_str() + 41, nullptr, 10), *changes};
}

// How the record names the program under test or the baseline (see
// bench/bench.cpp): BENCH_BASELINE_NAME if given; the bench's own build of
// the program, which was just brought up to date with the working tree, as
// that; elsewhere in a git checkout, by its path there, which checkout, the
// commit that it is at, whether its working tree is clean, and whether the
// file is older than the commit (then it was built from an earlier one);
// else by its file name.
std::string recordName(const Program& program)
{
    if (const char* name = std::getenv("BENCH_BASELINE_NAME");
        program.role == "baseline" && name != nullptr && *name != '\0') {
        return name;
    }
    const fs::path path = fs::absolute(program.path).lexically_normal();
    if (path == fs::path(ALLIANCES_PROGRAM).lexically_normal()) {
        return repositoryName(path) + ", the bench's own build (make bench brings it up to date with the working tree)";
    }
    const std::optional<Checkout> checkout = checkoutOf(path.parent_path());
    const std::optional<fs::path> there = checkout ? below(path, checkout->top) : std::nullopt;
    if (!there) {
        return path.filename().string() + ", in no git checkout that git can read";
    }
    std::error_code error;
    const bool here = fs::equivalent(checkout->top, sourceDir(), error);
    std::string text = there->string() + (here ? " in this checkout" : " in another checkout") + ", at commit " +
                       checkout->commit + (checkout->changes.empty() ? "" : ", its working tree not clean");
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 && st.st_mtime < checkout->committed) {
        text += ", the file older than the commit";
    }
    return text;
}

// `text` as a shell reads it back.
std::string shellQuoted(const std::string& text)
{
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-:=@%") ==
        std::string::npos) {
        return text;
    }
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The variable definitions of make's command line, as make hands them to
// a recipe: in MAKEFLAGS after " -- ", each blank or backslash in them
// escaped with a backslash and each $ doubled.
std::vector<std::string> makeCommandLine()
{
    const char* flags = std::getenv("MAKEFLAGS");
    const std::string text = " " + std::string(flags != nullptr ? flags : "");
    std::vector<std::string> definitions;
    const std::size_t dashes = text.find(" -- ");
    if (dashes == std::string::npos) {
        return definitions;
    }
    std::string definition;
    for (std::size_t i = dashes + 4; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (!definition.empty()) {
                definitions.push_back(definition);
            }
            definition.clear();
        } else if (i + 1 < text.size() && (c == '\\' || (c == '$' && text[i + 1] == '$'))) {
            definition += text[++i];
        } else {
            definition += c;
        }
    }
    if (!definition.empty()) {
        definitions.push_back(definition);
    }
    return definitions;
}

// A variable's value as the command shows it: a path (that of one of the
// bench's path variables, or any absolute one) by its path in the
// repository, or .../ and its file name where it lies outside.
std::string shownValue(const std::string& variable, const std::string& value)
{
    static const std::set<std::string> paths = {"BENCH_PROGRAM", "BENCH_BASELINE", "BENCH_RECORD", "BENCH_BUILD"};
    if (value.empty() || (paths.count(variable) == 0 && value.front() != '/')) {
        return value;
    }
    fs::path path(value);
    if (path.filename().empty()) {
        path = path.parent_path();  // a directory given with a final /
    }
    return below(path, sourceDir()).value_or(".../" / path.filename()).string();
}

// The command that made the record: `make bench` with the variables given
// on make's command line, after those that make bench reads from the
// environment (JOBS and BENCH_*) where the command line did not set them.
// make's options are not kept, since make does not pass them all on. The
// order typed is not kept either: the environment has none, and make hands
// on its command line's variables in an order of its own.
std::string command()
{
    std::set<std::string> given;
    std::string definitions;
    for (const std::string& definition : makeCommandLine()) {
        const std::size_t equals = definition.find('=');
        if (equals == std::string::npos) {
            definitions += " " + shellQuoted(definition);
            continue;
        }
        // NAME=value, or NAME:=value, NAME += value and the like.
        const std::string assignment = definition.substr(0, equals + 1);
        const std::string variable = assignment.substr(0, assignment.find_last_not_of(" \t:+?!=") + 1);
        given.insert(variable);
        definitions += " " + shellQuoted(assignment) + shellQuoted(shownValue(variable, definition.substr(equals + 1)));
    }
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        const std::string variable = text.substr(0, equals);
        if (equals != std::string::npos && (variable == "JOBS" || variable.rfind("BENCH_", 0) == 0) &&
            given.count(variable) == 0) {
            environment[variable] = text.substr(equals + 1);
        }
    }
    std::string text;
    for (const auto& [variable, value] : environment) {
        text += variable + "=" + shellQuoted(shownValue(variable, value)) + " ";
    }
    return text + "make bench" + definitions;
}

// The first line of `file` that begins with `key`, after its ": "; or the
// first line, where `key` is empty.
std::string lineOf(const fs::path& file, const std::string& key = {})
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            const std::size_t colon = line.find(": ");
            return key.empty() || colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

std::string kernel()
{
    utsname u{};
    if (::uname(&u) != 0) {
        return "unknown";
    }
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

std::string startTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    std::array<char, 32> text{};
    if (::gmtime_r(&now, &utc) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
        return "unknown";
    }
    return text.data();
}

// One line a file in /sys/devices/system/cpu/vulnerabilities.
std::string mitigations()
{
    const fs::path dir = "/sys/devices/system/cpu/vulnerabilities";
    std::set<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        files.insert(entry.path());
    }
    std::string text;
    for (const fs::path& file : files) {
        text += "  - " + file.filename().string() + ": " + lineOf(file) + "\n";
    }
    return text.empty() ? "  - not reported\n" : text;
}

void row(const std::vector<std::string>& fields)
{
    if (!raw.is_open()) {
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        raw << (i == 0 ? "" : ",") << fields[i];
    }
    raw << '\n';
}

}  // namespace

std::string fixed(double value, int decimals)
{
    std::array<char, 32> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%.*f", decimals, value));
    return text.data();
}

std::string repositoryName(const fs::path& path)
{
    return below(path, sourceDir()).value_or(path.filename()).string();
}

void startRecord(const fs::path& dir, const std::vector<Program>& programs)
{
    const std::string load = lineOf("/proc/loadavg");  // before the bench adds to it
    fs::create_directories(dir);
    recordDir = dir;
    std::ofstream readme(dir / "README.md");
    const std::optional<Checkout> checkout = checkoutOf(sourceDir(), below(dir, sourceDir()));
    readme << "# alliances benchmark record\n\n"
           << "The command that was given: the variables on make's command line, and JOBS and the BENCH_ ones\n"
           << "that it read from the environment, with their values but not in the order typed (make's options\n"
           << "are not kept, and a path outside the repository is shown as .../ and its file name):\n\n"
           << "    " << command() << "\n\n"
           << "- Started: " << startTime() << "\n";
    if (checkout) {
        readme << "- Commit: " << checkout->commit
               << (checkout->changes.empty() ? ", working tree clean\n" : ", working tree not clean (git status):\n");
        std::istringstream changes(checkout->changes);
        for (std::string line; std::getline(changes, line);) {
            readme << "  - `" << line << "`\n";
        }
    } else {
        readme << "- Commit: not known (not a git checkout)\n";
    }
    readme << "- Programs:\n";
    for (const Program& program : programs) {
        readme << "  - " << program.role << ": "
               << (program.role == "program" || program.role == "baseline" ? recordName(program)
                                                                           : repositoryName(program.path))
               << "\n";
    }
    std::istringstream loads(load);
    std::array<std::string, 3> loadAverage;
    loads >> loadAverage[0] >> loadAverage[1] >> loadAverage[2];
    readme << "- C++ compiler of the bench's build: " << CXX_COMPILER << "\n"
           << "- C compiler of the bench's build: " << C_COMPILER << "\n"
           << "- CPU: " << lineOf("/proc/cpuinfo", "model name") << "\n"
           << "- Cores: " << std::thread::hardware_concurrency() << "\n"
           << "- Kernel: " << kernel() << "\n"
           << "- Load average at the start: " << loadAverage[0] << " " << loadAverage[1] << " " << loadAverage[2]
           << "\n"
           << "- Mitigations (/sys/devices/system/cpu/vulnerabilities):\n"
           << mitigations() << "- report.txt: the report as printed\n"
           << "- raw.csv: a row a run, in the order they ran: kind (warmup, time, instructions or peak), section,\n"
           << "  input, sink (standard output), side (A or B of a comparison), program (as above), round (0 for\n"
           << "  the warm-up), seconds (wall time), max_rss_kib (wait4's, or for peak the program's own VmHWM),\n"
           << "  status (exit status), instructions (callgrind's count)\n";
    if (!readme) {
        throw std::runtime_error("cannot write " + (dir / "README.md").string());
    }
    report = std::fopen((dir / "report.txt").c_str(), "w");
    raw.open(dir / "raw.csv");
    if (report == nullptr || !raw) {
        throw std::runtime_error("cannot write the record in " + dir.string());
    }
    raw << "kind,section,input,sink,side,program,round,seconds,max_rss_kib,status,instructions\n";
}

void endRecord(bool complete)
{
    if (report == nullptr) {
        return;
    }
    const bool written = std::fclose(report) == 0 && raw.flush();
    report = nullptr;
    raw.close();
    std::ofstream readme(recordDir / "README.md", std::ios::app);
    readme << "\n"
           << (complete ? "The bench ran to its end.\n"
                        : "The bench stopped before its end, at a failed or wrong run (see its standard error).\n");
    if (!written || !readme) {
        throw std::runtime_error("cannot write the record in " + recordDir.string());
    }
}

// A C-style variadic function, so that the compiler checks each format
// against its arguments as it does printf's.
void say(const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    std::va_list args;
    va_start(args, format);
    if (report != nullptr) {
        std::va_list copy;
        va_copy(copy, args);
        static_cast<void>(std::vfprintf(report, format, copy));
        va_end(copy);
    }
    static_cast<void>(std::vprintf(format, args));
    va_end(args);
}

void recordTimes(const char* section, const Input& input, const Way& a, const Way& b, const Comparison& c)
{
    for (std::size_t i = 0; i < c.aRuns.size(); ++i) {
        for (const auto& [side, way, sample] : {std::tuple{"A", &a, c.aRuns[i]}, std::tuple{"B", &b, c.bRuns[i]}}) {
            row({i == 0 ? "warmup" : "time", section, input.name, label(way->sink), side, way->program.role,
                 std::to_string(i), fixed(sample.seconds, 6), std::to_string(sample.maxRssKiB),
                 std::to_string(sample.status), ""});
        }
    }
}

void recordCount(const char* section, const Input& input, const Program& program, double instructions)
{
    row({"instructions", section, input.name, "/dev/null", "", program.role, "", "", "", "0", fixed(instructions, 0)});
}

void recordPeak(const Input& input, const Program& program, long kib)
{
    row({"peak", "memory", input.name, "/dev/null", "", program.role, "", "", std::to_string(kib), "0", ""});
}
