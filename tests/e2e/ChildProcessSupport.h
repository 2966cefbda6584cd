#pragma once

// A built program run as a child process, as a user starts it: its words, its folder, its
// environment, its output in a file; waited for against a deadline, and ended (SIGTERM,
// then SIGKILL) when its owner goes or the thread that started it ends, so that a crashed
// test leaves nothing running. Start children from the test's main thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

// Polls `done` every `every` until it answers true or the deadline passes; true when it did.
inline bool WaitUntil(Clock::duration within, const std::function<bool()>& done,
                      Clock::duration every = std::chrono::milliseconds(50))
{
    const Clock::time_point deadline = Clock::now() + within;
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
}

// A child process: the program with its words, in a folder, with the environment of this
// process changed by `environment` (name -> value; an empty value removes the name), its
// standard output and error in a file, its standard input empty. `keepOpenFd` is a
// descriptor it inherits (-1: none).
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& words, const std::filesystem::path& folder,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& output,
                 int keepOpenFd = -1)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            if (environment.find(name) == environment.end())
                env.push_back(text);
        }
        for (const auto& [name, value] : environment)
            if (!value.empty())
                env.push_back(name + "=" + value);
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string folderText = folder.string();
        const std::string outputText = output.string();
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            const int out = open(outputText.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
                chdir(folderText.c_str()) != 0)
                _exit(127);
            if (keepOpenFd >= 0)
                fcntl(keepOpenFd, F_SETFD, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~ChildProcess() { End(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Waits for the child's end; its exit status, or nothing when it did not end in time.
    // A child killed by a signal answers 128 + the signal.
    std::optional<int> Wait(Clock::duration within)
    {
        if (status_)
            return status_;
        if (pid_ <= 0)
            return std::nullopt;
        WaitUntil(within, [this] {
            int wait = 0;
            const pid_t got = waitpid(pid_, &wait, WNOHANG);
            if (got == pid_)
                status_ = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
            return status_.has_value() || (got < 0 && errno != EINTR);
        }, std::chrono::milliseconds(10));
        return status_;
    }

    // Ends the child if it still runs: SIGTERM, then SIGKILL when it does not end in time.
    void End()
    {
        if (pid_ <= 0 || status_)
            return;
        kill(pid_, SIGTERM);
        if (!Wait(std::chrono::seconds(30))) {
            kill(pid_, SIGKILL);
            Wait(std::chrono::seconds(30));
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace e2e
